// Where the install media of the central cache's service pack lie below a cache root, and the
// installed OS id of a client.
#include <climits>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/sides/MultiCacheRecord.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/db/procedures/agents/PatchGetOSIdForClient.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

using platform::base::kCentralServerClientId;

// Selectors below 1 stand for a group of systems or for the central server. Real OS ids start at
// 1, so one int parameter can carry either kind.
constexpr int kAnyOS = 0;
constexpr int kWindowsOnly = -2;
constexpr int kUnixOnly = -3;
constexpr int kCentralServerOS = -4;

bool IsValidCacheLevel(int level) {
    return level == 0 || level == 1;
}

// A highest-SP text from the database becomes one folder name: it must not reach out of the
// media tree.
bool IsSafeFolderText(const std::string& text) {
    // Dots inside a longer name pass, so "11.2" is accepted, while ".." and "a/b" are refused.
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\\') == std::string::npos;
}

}  // namespace

// `path` is both input and output: the cache root on entry, the media folder on success (0). On -1
// it still holds the root, since the helper assigns it only as its last step.
int QDUpdateAgent::GetServicePackDVDRootPath(std::string& path, int selector, int cacheLevel,
                                             unsigned long clientId) {
    static const char* const kFn = "GetServicePackDVDRootPath";
    EvDebug log;
    // An empty root would turn the result into "/QDMedia/...", a path from the top of the file
    // system.
    if (path.empty()) {
        log.Debug(kFn, "Input DVD root is empty");
        return -1;
    }
    if (!IsValidCacheLevel(cacheLevel)) {
        log.Debug(kFn, "Invalid input cache level [%d].", cacheLevel);
        return -1;
    }
    if (selector == kAnyOS || selector == kWindowsOnly || selector == kUnixOnly) {
        std::vector<int> osIds;
        if (!getNewOsIdList(osIds)) {
            log.Debug(kFn, "Failed to get all supported OS list");
            return -1;
        }
        // The first OS id in list order that yields a folder wins. Failed attempts leave `path`
        // alone, so each new attempt starts again from the same root. The selector goes along
        // unchanged, because the helper uses it to drop systems of the wrong family.
        for (int osId : osIds) {
            if (GetServicePackDVDRootPathForOSId(path, osId, cacheLevel, selector, clientId))
                return 0;
            log.DebugLvl(kFn, 10,
                         "Cannot find DVD root using OS Id [%d] and cache level [%d], continuing.",
                         osId, cacheLevel);
        }
        return -1;
    }
    // From here on the central server's own OS id acts as if the caller had passed it, so the
    // result ends in that system's family folder.
    if (selector == kCentralServerOS) {
        selector = GetOSIdOfClient(kCentralServerClientId);
        // 0 means the lookup failed, but it equals kAnyOS too; passed on, it would be taken for a
        // request without a family folder.
        if (selector == 0) {
            log.Debug(kFn, "Failed to find OS id of Havrel.");
            return -1;
        }
    }
    // With a single OS id the selector is the id itself. A negative value that is none of the
    // constants also gets here, and the helper turns it down in its last branch.
    if (GetServicePackDVDRootPathForOSId(path, selector, cacheLevel, selector, clientId))
        return 0;
    log.DebugLvl(kFn, 10, "Cannot find DVD root using OS Id [%d] and cache level [%d], continuing.",
                 selector, cacheLevel);
    return -1;
}

// Builds root/QDMedia/release/service-pack folder, plus "Unix" or "Windows" unless the selector is
// kAnyOS. `osId` picks the record, `selector` decides about the family folder. Whether the folder
// exists on disk is not checked.
bool QDUpdateAgent::GetServicePackDVDRootPathForOSId(std::string& path, int osId, int cacheLevel,
                                                     int selector, unsigned long clientId) {
    static const char* const kFn = "GetServicePackDVDRootPathForOSId";
    EvDebug log;
    // The procedure takes an int, so a larger id would be changed by the cast below and could
    // match another client.
    if (clientId > static_cast<unsigned long>(INT_MAX)) {
        log.Debug(kFn, "Client Id [%lu] is out of range", clientId);
        return false;
    }
    GetPatchMultiCacheInfo_t record;
    // The record is always that of the central server's cache; `clientId` is only a further
    // argument of the query.
    const int rc = upd::agents::LookupMultiCacheRecord(kCentralServerClientId, osId, cacheLevel,
                                                       static_cast<int>(clientId), record);
    if (rc == platform::db::DB_NODATA) {
        log.DebugLvl(kFn, 10,
                     "Empty data pointer retrieved using OS Id [%d], cache level [%d] and client "
                     "Id [%lu]",
                     osId, cacheLevel, clientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFn, 10,
                     "Cannot find DVD root using OS Id [%d], cache level [%d] and client Id [%lu]",
                     osId, cacheLevel, clientId);
        return false;
    }
    log.DebugLvl(kFn, 2, "Found OS Id [%d] at cache level [%d] for client Id [%lu] in DB", osId,
                 cacheLevel, clientId);

    if (!IsSafeFolderText(record.oHighestSP)) {
        log.Debug(kFn, "The service pack [%s] of OS Id [%d] is not a folder name",
                  record.oHighestSP, osId);
        return false;
    }
    const std::string releaseName = GetRelNameFromId(getHVReleaseID());
    // An empty name would leave a gap in the path, "QDMedia//SP3_12_R4".
    if (releaseName.empty()) {
        log.Debug(kFn, "The release of the central server is not known");
        return false;
    }
    std::string candidate = path + "/" + "QDMedia" + "/" + releaseName + "/" +
                            upd::agents::ServicePackFolderName(record);
    if (selector == kAnyOS) {
        log.DebugLvl(kFn, 2, "Input OS Type is unknown, using SP folder instead.");
    } else if (IsUnix(osId) && (selector > 0 || selector == kUnixOnly)) {
        candidate += "/";
        candidate += "Unix";
    } else if (!IsUnix(osId) && (selector > 0 || selector == kWindowsOnly)) {
        candidate += "/";
        candidate += "Windows";
    } else {
        log.DebugLvl(kFn, 10, "Skipping OS Id [%d] since OS type is [%d]", osId, selector);
        return false;
    }
    log.DebugLvl(kFn, 2,
                 "Feature Release DVD root is set to [%s] given OS Id [%d] and cache level [%d]",
                 candidate.c_str(), osId, cacheLevel);
    path = std::move(candidate);
    return true;
}

// Returns the id, or 0 for a missing row, a database error or a stored value below 1, so callers
// have one failure value to test.
int QDUpdateAgent::GetOSIdOfClient(int clientId) {
    static const char* const kFn = "GetOSIdOfClient";
    EvDebug log;
    PatchGetOSIdForClient statement(nullptr);
    // A read-uncommitted query does not wait for writers' locks, at the price that it may see a
    // value later rolled back.
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc == platform::db::DB_NODATA) {
        log.Debug(kFn, "Empty data pointer retrieved for OS id for client [%d]", clientId);
        return 0;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFn, 10, "Cannot find the installed OS id for client [%d]", clientId);
        return 0;
    }
    const int osId = statement.getDataPtr()->nOsId;
    log.DebugLvl(kFn, 2, "Found OS Id [%d] for Client [%d]", osId, clientId);
    if (osId >= 1)
        return osId;
    log.Debug(kFn, "Invalid OS id is [%d] retrieved for Client [%d]", osId, clientId);
    return 0;
}
