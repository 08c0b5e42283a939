// The central cache's sides under the new download model (PatchInputXmlConfigIni): each side is
// kept in PatchCacheContent, its updates in PatchINI, and the central server's PatchMultiCache row
// of its release and OS names the highest side held.
#include <ctime>
#include <tuple>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/agents/MultiCacheRows.h"
#include "platform/dbcatalog/procedures/bookkeeping/PatchIniRows.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

using namespace UpdatePatches;

using platform::base::kCentralServerClientId;

// Carries each media set of a cache-update request into the database as one side of the central
// cache. PatchInputXmlConfigIni walks the document, SideOf fills a fresh Side from each media set,
// and AddSide or RemoveSide changes the PatchCacheContent row. Both then read what the multi-cache
// row names through CurrentVersion, compare with Order, and let PointMultiCacheAt rewrite that row
// when it has to change. The pointers in infos borrow from the parsed request, so a Side may not
// outlive that document.
struct Side {
    int64_t releaseId = 0;
    int64_t osId = 0;
    SPVersionKey version;  // release, SP, update pack and the name shown for it
    int64_t build = 0;
    std::string spName;
    std::string upName;
    std::string packageIds;
    std::string updates;                      // the top-level update numbers
    std::vector<const CNMessageBase*> infos;  // every PatchInformation of the side
};

// Compares field by field from the left, so 24.3 without an update pack ranks above 24.2 with pack
// 9. Release and OS are left out, hence only sides of the same release and OS may be compared. The
// tuple holds references into v, which must live until the comparison is done.
auto Order(const SPVersionKey& v) {
    return std::tie(v.major, v.minor, v.transactionId, v.revisionId, v.updatePackNumber);
}

void AddInfos(const CNMessageBase* setUpdateIni, Side* side, bool topLevel) {
    if (setUpdateIni == nullptr)
        return;
    const auto* list = setUpdateIni->GetObjectList(SetUpdateINI::kPatchInformation);
    if (list == nullptr)
        return;
    for (const CNMessageBase& info : *list) {
        // Every entry is kept for its PatchINI row, even one without a usable update number; only
        // top-level entries go on to the updates text.
        side->infos.push_back(&info);
        if (!topLevel)
            continue;
        // A missing or non-positive number falls back to the one in the patch name; if that gives
        // none either, the entry stays out of the text.
        int64_t n = info.GetIntOr(PatchInformation::kUpdateNumber, 0);
        if (n <= 0)
            n = UpdateNumberOfName(info.GetStringOr(PatchInformation::kPatchName));
        // Numbers are joined in document order and not deduplicated: 101 then 205 gives "101,205".
        if (n > 0)
            side->updates += (side->updates.empty() ? "" : ",") + std::to_string(n);
    }
}

// The side a media set describes; false when it names no release or operating system.
bool SideOf(const CNMessageBase& set, Side* side) {
    if (const CNMessageBase* sp = set.GetObject(MediaSet::kSPVersion)) {
        side->releaseId = sp->GetIntOr(SPVersion::kRelId, 0);
        // Without a release id it is derived from the release number: release 11 gives id 16. If
        // both are missing the id stays 0 and the side is rejected at the end.
        if (side->releaseId == 0 && sp->GetIntOr(SPVersion::kRelease, 0) > 0)
            side->releaseId = sp->GetIntOr(SPVersion::kRelease, 0) + 5;
        side->version.major = sp->GetIntOr(SPVersion::kSPNumber, 0);
        side->version.minor = MinorFromCaller(sp->GetIntOr(SPVersion::kSPMinor, 0));
        side->version.transactionId = sp->GetIntOr(SPVersion::kTransactionId, 0);
        side->version.revisionId = sp->GetIntOr(SPVersion::kRevisionId, 0);
        side->build = sp->GetIntOr(SPVersion::kBuild, 0);
        side->spName = sp->GetStringOr(SPVersion::kFriendlyName);
    }
    if (const CNMessageBase* os = set.GetObject(MediaSet::kOS))
        side->osId = os->GetIntOr(MediaOSInfo::kOsId, 0);
    // Without an update pack the pack number stays 0, which is the key value of the plain service
    // pack.
    if (const CNMessageBase* up = set.GetObject(MediaSet::kUpdatePack)) {
        side->version.updatePackNumber = up->GetIntOr(UpdatePack::kPackNumber, 0);
        side->version.updatePackTransactionId = up->GetIntOr(UpdatePack::kTransactionId, 0);
        side->upName = up->GetStringOr(UpdatePack::kName);
        // Updates belonging to the pack are passed as not top-level: they get PatchINI rows but do
        // not appear in the side's updates text.
        AddInfos(up->GetObject(UpdatePack::kListedUpdates), side, false);
        AddInfos(up->GetObject(UpdatePack::kPackUpdates), side, false);
    }
    if (const CNMessageBase* packages = set.GetObject(MediaSet::kPackages)) {
        if (const auto* list = packages->GetObjectList(BSInfoV11::kPackages)) {
            for (const CNMessageBase& p : *list) {
                side->packageIds += (side->packageIds.empty() ? "" : ",") +
                                    std::to_string(p.GetIntOr(PackageV11::kPackageId, 0));
            }
        }
    }
    AddInfos(set.GetObject(MediaSet::kTopLevelUpdates), side, true);
    side->version.releaseId = side->releaseId;
    // Chosen only now because it needs both names and the pack number read above.
    side->version.friendlyName = side->version.updatePackNumber > 0 ? side->upName : side->spName;
    return side->releaseId > 0 && side->osId > 0;
}

// The order of these values must match the placeholders of kSideWhere and the first eight columns
// of the INSERT in AddSide.
std::vector<DBValue> SideKey(const Side& s) {
    return {DBValue::Int(kCentralServerClientId),
            DBValue::Int(s.releaseId),
            DBValue::Int(s.osId),
            DBValue::Int(s.version.major),
            DBValue::Int(s.version.minor),
            DBValue::Int(s.version.transactionId),
            DBValue::Int(s.version.revisionId),
            DBValue::Int(s.version.updatePackNumber)};
}

// The update pack's transaction id is not part of the key, so storing the same pack number with
// another transaction id replaces the row.
const char* const kSideWhere =
    " WHERE ClientId = ? AND ReleaseId = ? AND OSId = ? AND SPMajor = ? AND SPMinor = ? AND "
    "TransactionId = ? AND RevisionId = ? AND UPNumber = ?";

// Points the central server's multi-cache row of the side's release and OS at the side.
bool PointMultiCacheAt(DBProcedureCall& call, const Side& s) {
    // The row's text carries only major and minor; transaction, revision and update pack are
    // reached through spVersionId, which CurrentVersion joins back.
    MultiCacheRow row =
        SideRow(kCentralServerClientId, s.releaseId, s.osId,
                ShortSPText(static_cast<int>(s.version.major), static_cast<int>(s.version.minor)));
    row.addUpdates = s.updates;
    row.isSPValid = 1;
    // The version must be resolved first, since the upsert writes the id it puts into the row.
    return FindOrCreateSPVersion(call, s.version, &row.spVersionId) &&
           UpsertMultiCacheRow(call, row);
}

// The version the central server's multi-cache row names now; false in `found` when none.
bool CurrentVersion(DBProcedureCall& call, const Side& s, bool* found, SPVersionKey* current) {
    DBRows rows;
    // The LEFT JOIN keeps a multi-cache row that has no version row; its transaction, revision and
    // pack then read as 0.
    if (Exec(
            call,
            "SELECT M.HighestSP, COALESCE(V.TransactionId, 0), COALESCE(V.Revision, 0), "
            "COALESCE(V.UPNumber, 0) FROM PatchMultiCache M LEFT JOIN PatchSPVersion V ON V.id = "
            "M.SPVersionId WHERE M.ClientId = ? AND M.ReleaseId = ? AND M.OSId = ? ORDER BY M.id",
            {DBValue::Int(kCentralServerClientId), DBValue::Int(s.releaseId), DBValue::Int(s.osId)},
            &rows) != DB_SUCCESS) {
        // False means the query failed; a missing row is reported as true with found false.
        return false;
    }
    *found = !rows.empty();
    if (*found) {
        int major = 0, minor = 0;
        ParseSPText(rows[0][0].toText(), &major, &minor);
        current->major = major;
        current->minor = minor;
        rows[0][1].toInt(&current->transactionId);
        rows[0][2].toInt(&current->revisionId);
        rows[0][3].toInt(&current->updatePackNumber);
    }
    return true;
}

bool AddSide(DBProcedureCall& call, const Side& s) {
    std::vector<DBValue> values = SideKey(s);
    // Deleting first makes a repeated store replace the side instead of adding a second row.
    if (Exec(call, std::string("DELETE FROM PatchCacheContent") + kSideWhere, values) !=
        DB_SUCCESS) {
        return false;
    }
    // Appended after the eight key values, in the order of the remaining INSERT columns.
    values.insert(values.end(),
                  {DBValue::Int(s.build), DBValue::Text(s.spName),
                   DBValue::Int(s.version.updatePackTransactionId), DBValue::Text(s.upName),
                   DBValue::Text(s.packageIds), DBValue::Text(s.updates),
                   DBValue::Int(static_cast<int64_t>(std::time(nullptr)))});
    if (Exec(call,
             "INSERT INTO PatchCacheContent (ClientId, ReleaseId, OSId, SPMajor, SPMinor, "
             "TransactionId, RevisionId, UPNumber, Build, FriendlyName, UPTransactionId, UPName, "
             "PackageIds, Updates, modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             values) != DB_SUCCESS) {
        return false;
    }
    for (const CNMessageBase* info : s.infos) {
        if (!StorePatchInformation(call, s.releaseId, s.osId, *info))
            return false;
    }
    bool found = false;
    SPVersionKey current;
    if (!CurrentVersion(call, s, &found, &current))
        return false;
    // The row moves only if it names nothing higher. If it names 24.3, adding 24.1 leaves it
    // alone, while storing 24.3 again rewrites it and so refreshes its update list.
    return found && Order(current) > Order(s.version) ? true : PointMultiCacheAt(call, s);
}

bool RemoveSide(DBProcedureCall& call, const Side& s) {
    // The side has to go before the search for a successor below, which would otherwise find it
    // again. Its PatchINI rows are not touched here.
    if (Exec(call, std::string("DELETE FROM PatchCacheContent") + kSideWhere, SideKey(s)) !=
        DB_SUCCESS) {
        return false;
    }
    bool found = false;
    SPVersionKey current;
    if (!CurrentVersion(call, s, &found, &current))
        return false;
    // A multi-cache row that is absent or names another version does not depend on the removed
    // side.
    if (!found || Order(current) != Order(s.version))
        return true;
    DBRows rest;
    // The sort columns must stay in step with Order, so that adding and removing agree on which
    // side is highest.
    if (Exec(
            call,
            "SELECT SPMajor, SPMinor, TransactionId, RevisionId, UPNumber, UPTransactionId, "
            "FriendlyName, UPName, Updates FROM PatchCacheContent WHERE ClientId = ? AND "
            "ReleaseId = ? AND OSId = ? ORDER BY SPMajor DESC, SPMinor DESC, TransactionId DESC, "
            "RevisionId DESC, UPNumber DESC LIMIT 1",
            {DBValue::Int(kCentralServerClientId), DBValue::Int(s.releaseId), DBValue::Int(s.osId)},
            &rest) != DB_SUCCESS) {
        return false;
    }
    // That was the last side of this release and OS, so nothing is left for the row to name.
    if (rest.empty()) {
        return Exec(call,
                    "DELETE FROM PatchMultiCache WHERE ClientId = ? AND ReleaseId = ? AND OSId = ?",
                    {DBValue::Int(kCentralServerClientId), DBValue::Int(s.releaseId),
                     DBValue::Int(s.osId)}) == DB_SUCCESS;
    }
    // Only the fields PointMultiCacheAt reads are filled; build, packages and infos keep their
    // defaults.
    Side next;
    next.releaseId = s.releaseId;
    next.osId = s.osId;
    const DBRow& r = rest[0];
    r[0].toInt(&next.version.major);
    r[1].toInt(&next.version.minor);
    r[2].toInt(&next.version.transactionId);
    r[3].toInt(&next.version.revisionId);
    r[4].toInt(&next.version.updatePackNumber);
    r[5].toInt(&next.version.updatePackTransactionId);
    next.version.releaseId = s.releaseId;
    // Same choice of name as in SideOf, so the version is looked up under the name it was stored
    // with.
    next.version.friendlyName = next.version.updatePackNumber > 0 ? r[7].toText() : r[6].toText();
    next.updates = r[8].toText();
    return PointMultiCacheAt(call, next);
}

}  // namespace

// Applies blocks and sets in document order, each one seeing the rows left by those before it. An
// error can come after earlier sets were written, so leaving nothing changed relies on the atomic
// run of writing procedures.
int PatchInputXmlConfigIni(DBProcedureCall& call) {
    std::string xml;
    if (!InputText(call, 0, &xml))
        return DB_ERROR;
    CacheUpdateRequest request;
    if (!ReadDocument(call, xml, &request))
        return DB_ERROR;
    const auto* blocks = request.GetObjectList(CacheUpdateRequest::kCacheUpdateInfo);
    if (blocks == nullptr)
        return DB_SUCCESS;
    for (const CNMessageBase& block : *blocks) {
        // A block without an operation reads as -1 and is refused, rather than passing for 0,
        // which would remove sides. The check comes before the media sets are looked at, so it
        // also applies to a block that has none.
        const int64_t operation = block.GetIntOr(CacheUpdateInfo::kOperation, -1);
        if (operation != 0 && operation != 1)
            return Refuse(call, "unknown operation " + std::to_string(operation));
        const auto* sets = block.GetObjectList(CacheUpdateInfo::kCacheSetup);
        if (sets == nullptr)
            continue;
        for (const CNMessageBase& set : *sets) {
            // A new Side for each set is required, because SideOf appends to the package, update
            // and infos lists.
            Side side;
            if (!SideOf(set, &side))
                return Refuse(call, "a media set names no release or operating system");
            if (!(operation == 1 ? AddSide(call, side) : RemoveSide(call, side)))
                return DB_ERROR;
        }
    }
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
