#include "src/db/lookups/BinarySetOsMap.h"

#include "platform/log/EvDebug.h"
#include "src/db/lookups/CatalogueLookups.h"

namespace upd::db {
namespace {

// Unix in the update tables: every id above 4.
constexpr int kLastNonUnixOsId = 4;

// One mapping: the column and the texts of the member it serves.
struct MappingKind {
    bool newIds;
    const char* tag;
    const char* successFormat;
};

constexpr MappingKind kNewMapping{true, "[GetOsIdFromBSId]", "OS id for BSID %d is (%d)"};
constexpr MappingKind kOldMapping{false, "[GetOldOsIdFromBSId]", "OS Id for BSID (%d) is (%d)"};

void Map(EvDebug& log, const MappingKind& kind, int bsId, int& osId, bool& isUnix) {
    if (LookUpOsIdForBSId(bsId, osId, kind.newIds) == BSOsIdLookup::Error) {
        log.DebugLvl(kind.tag, 1,
                     "Warning: PatchUpdateOs table returned NODATA for bsid(%d), returning "
                     "UPDATE_OS_UNKNOWN",
                     bsId);
        osId = 0;
        return;
    }
    // No row: the id stays as the caller passed it, and the Unix flag follows that value.
    log.DebugLvl(kind.tag, 10, kind.successFormat, bsId, osId);
    isUnix = osId > kLastNonUnixOsId;
}

}  // namespace

void GetOsIdFromBSId(EvDebug& log, int bsId, int& osId, bool& isUnix) {
    Map(log, kNewMapping, bsId, osId, isUnix);
}

void GetOldOsIdFromBSId(EvDebug& log, int bsId, int& osId, bool& isUnix) {
    Map(log, kOldMapping, bsId, osId, isUnix);
}

void GetOsIdFromSimOrBSId(EvDebug& log, int /*clientOsId*/, int& osId, int bsId, bool& isUnix,
                          int) {
    Map(log, kNewMapping, bsId, osId, isUnix);
}

void GetOsIdFromBSIdForRelease(EvDebug& log, int releaseId, int bsId, int& osId, bool& isUnix) {
    Map(log, UsesNewUpdateOsIds(releaseId) ? kNewMapping : kOldMapping, bsId, osId, isUnix);
}

}  // namespace upd::db
