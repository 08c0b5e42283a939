// What each cache holds per release and operating system (PatchMultiCache): recording, deleting,
// the integrity of old-release service packs and the validity of one side.
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/agents/MultiCacheRows.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

// The id of the version row when the caller gives a complete version (transaction or revision).
bool VersionIdOf(DBProcedureCall& call, const SPVersionKey& key, int64_t* id) {
    *id = 0;
    // Without a positive major number, or with both transaction and revision at 0, no version row
    // is looked up or created. That is success with id 0, and the side is then known by its text
    // alone; false is left for a failed lookup.
    if (key.major <= 0 || (key.transactionId == 0 && key.revisionId == 0))
        return true;
    return FindOrCreateSPVersion(call, key, id);
}

// Records one side from separate values. Text that ParseSPText does not accept leaves the major
// number at 0, so no version row is linked, yet the text itself is still stored as HighestSP.
int WriteMultiCache(DBProcedureCall& call, const std::vector<int64_t>& side, const std::string& sp,
                    const std::string& updates, int64_t operation, int64_t txn, int64_t rev,
                    const std::string& name) {
    SPVersionKey key;
    key.releaseId = side[1];
    key.transactionId = txn;
    key.revisionId = rev;
    key.friendlyName = name;
    int major = 0;
    int minor = 0;
    if (ParseSPText(sp, &major, &minor)) {
        key.major = major;
        key.minor = minor;
    }
    MultiCacheRow row = SideRow(side[0], side[1], side[2], sp);
    // The update list is set even when empty, so it replaces the stored one. Validity is set only
    // by operation 2; with operation 3 an existing row keeps its flag and a new one starts as
    // valid.
    row.addUpdates = updates;
    if (operation == 2)
        row.isSPValid = 1;
    // The version id has to be found first because the row stores it. The short-circuit also keeps
    // the row from being written when that lookup fails.
    if (!VersionIdOf(call, key, &row.spVersionId) || !UpsertMultiCacheRow(call, row))
        return DB_ERROR;
    return OneRow(call, {DBValue::Int(1)});
}

// Selects candidate rows by the ids in SQL, then filters them by service pack in code, since
// SameSPText compares the texts by its own rule. Returns one row with the number deleted, which
// may be 0.
int DeleteMultiCache(DBProcedureCall& call, const std::vector<int64_t>& side, const std::string& sp,
                     int64_t txn, int64_t rev) {
    std::string sql =
        "SELECT M.id, M.HighestSP, M.SPVersionId, COALESCE(V.TransactionId, 0), "
        "COALESCE(V.Revision, 0) FROM PatchMultiCache M LEFT JOIN PatchSPVersion V ON V.id = "
        "M.SPVersionId WHERE ";
    std::vector<DBValue> params;
    // A 0 in the side widens the search: client 0 covers every client except id 2, and release 0
    // or operating system 0 drops that condition. Client 2 is reached only by naming it.
    if (side[0] == 0) {
        sql += "M.ClientId <> 2";
    } else {
        sql += "M.ClientId = ?";
        params.push_back(DBValue::Int(side[0]));
    }
    if (side[1] != 0) {
        sql += " AND M.ReleaseId = ?";
        params.push_back(DBValue::Int(side[1]));
    }
    if (side[2] != 0) {
        sql += " AND M.OSId = ?";
        params.push_back(DBValue::Int(side[2]));
    }
    DBRows rows;
    if (Exec(call, sql, params, &rows) != DB_SUCCESS)
        return DB_ERROR;
    int64_t deleted = 0;
    for (const DBRow& r : rows) {
        // An empty service-pack text switches off both filters, so all rows of the selected sides
        // go.
        if (!sp.empty() && !SameSPText(r[1].toText(), sp))
            continue;
        int64_t versionId = 0, rowTxn = 0, rowRev = 0;
        r[2].toInt(&versionId);
        r[3].toInt(&rowTxn);
        r[4].toInt(&rowRev);
        // Transaction and revision count only when the caller gives both and the row has a version
        // id. For "24a" with 100 and 7, a row linked to 100 and 8 stays, while one with the same
        // text and version id 0 is deleted on its text alone.
        if (!sp.empty() && txn != 0 && rev != 0 && versionId != 0 &&
            (rowTxn != txn || rowRev != rev)) {
            continue;
        }
        long long n = 0;
        if (Exec(call, "DELETE FROM PatchMultiCache WHERE id = ?", {r[0]}, nullptr, &n) !=
            DB_SUCCESS) {
            return DB_ERROR;
        }
        deleted += n;
    }
    return OneRow(call, {DBValue::Int(deleted)});
}

// The service pack of one release of a cache listing: its SPVersion, else its folder name.
SPVersionKey ReleaseVersion(const UpdatePatches::FilesForRel& rel, int64_t releaseId) {
    SPVersionKey key;
    key.releaseId = releaseId;
    // A version object in the listing is taken as it is, and the folder name is then not
    // consulted, even if some of the object's numbers are 0.
    if (const CNMessageBase* obj = rel.GetObject(UpdatePatches::FilesForRel::kSPVersion)) {
        using UpdatePatches::SPVersion;
        key.major = obj->GetIntOr(SPVersion::kSPNumber, 0);
        key.minor = MinorFromCaller(obj->GetIntOr(SPVersion::kSPMinor, 0));
        key.transactionId = obj->GetIntOr(SPVersion::kTransactionId, 0);
        key.revisionId = obj->GetIntOr(SPVersion::kRevisionId, 0);
        key.friendlyName = obj->GetStringOr(SPVersion::kFriendlyName);
        return key;
    }
    // "SP24a_100_R7": service pack, transaction id, revision id.
    const std::string folder = rel.GetStringOr(UpdatePatches::FilesForRel::kSPFolderName);
    int major = 0;
    int minor = 0;
    // A folder name that is no service pack returns a key with only the release set, which
    // VersionIdOf answers with id 0.
    if (!ParseSPText(folder, &major, &minor))
        return key;
    key.major = major;
    key.minor = minor;
    const std::size_t t = folder.find('_');
    if (t != std::string::npos) {
        int64_t v = 0;
        const std::size_t r = folder.find("_R", t + 1);
        // For "SP24a_100_R7", t is 5 and r is 9, so three characters from position 6 give 100 and
        // the rest after "_R" gives 7. With no "_R", everything after the first underscore is
        // tried as the transaction. A part that is not a number leaves its id at 0.
        if (ParseInt64(folder.substr(t + 1, r == std::string::npos ? r : r - t - 1), &v))
            key.transactionId = v;
        if (r != std::string::npos && ParseInt64(folder.substr(r + 2), &v))
            key.revisionId = v;
    }
    return key;
}

std::vector<std::string> LooseUpdatePaths(const CNMessageBase& os) {
    std::vector<std::string> paths;
    if (const auto* files = os.GetObjectList(UpdatePatches::FilesForOS::kLooseUpdateFiles)) {
        for (const CNMessageBase& f : *files)
            paths.push_back(f.GetStringOr(UpdatePatches::File::kName));
    }
    return paths;
}

// Stores one release of a listing. All its operating systems share one service pack, so the
// version row is found once, before the loop, and its id goes into each row.
bool StoreRelease(DBProcedureCall& call, int64_t clientId, const UpdatePatches::FilesForRel& rel) {
    const int64_t releaseId = rel.GetIntOr(UpdatePatches::FilesForRel::kRelId, 0);
    const auto* oses = rel.GetObjectList(UpdatePatches::FilesForRel::kFilesForOS);
    if (releaseId == 0 || oses == nullptr)
        return true;
    const SPVersionKey key = ReleaseVersion(rel, releaseId);
    int64_t versionId = 0;
    if (!VersionIdOf(call, key, &versionId))
        return false;
    // The short text is built from the parsed numbers rather than copied from the folder name, so
    // rows hold one form of it however the listing spelled the service pack. It is empty when no
    // major number is known.
    const std::string sp =
        key.major > 0 ? ShortSPText(static_cast<int>(key.major), static_cast<int>(key.minor)) : "";
    for (const CNMessageBase& os : *oses) {
        MultiCacheRow row =
            SideRow(clientId, releaseId, os.GetIntOr(UpdatePatches::FilesForOS::kOsId, 0), sp);
        // Update numbers and validity are both set, so a listing overwrites what the side had. An
        // operating system listed without loose files ends up with an empty AddUpdates.
        row.addUpdates = UpdateNumbersOfPaths(LooseUpdatePaths(os));
        row.isSPValid = 1;
        row.spVersionId = versionId;
        if (!UpsertMultiCacheRow(call, row))
            return false;
    }
    return true;
}

}  // namespace

// Reads all nine inputs before looking at the operation, so a delete has to supply the update list
// and name too, although it does not use them. Operation 0 deletes, 2 and 3 write, and other codes
// are refused.
int SetPatchMultiCacheInfo(DBProcedureCall& call) {
    std::vector<int64_t> side;
    std::string sp, updates, name;
    int64_t operation = 0, txn = 0, rev = 0;
    if (!InputInts(call, 0, 3, &side) || !InputText(call, 3, &sp) ||
        !InputText(call, 4, &updates) || !InputInt(call, 5, &operation) ||
        !InputInt(call, 6, &txn) || !InputInt(call, 7, &rev) || !InputText(call, 8, &name)) {
        return DB_ERROR;
    }
    if (operation == 0)
        return DeleteMultiCache(call, side, sp, txn, rev);
    if (operation == 2 || operation == 3)
        return WriteMultiCache(call, side, sp, updates, operation, txn, rev, name);
    return Refuse(call, "unknown operation " + std::to_string(operation));
}

int PatchSetUpdateAgentCacheDetails(DBProcedureCall& call) {
    std::string xml;
    int64_t clientId = 0;
    if (!InputText(call, 0, &xml) || !InputInt(call, 1, &clientId))
        return DB_ERROR;
    // Zero is refused here, unlike in DeleteMultiCache where it widens the search: a listing
    // describes what one particular cache holds.
    if (clientId <= 0)
        return Refuse(call, "no cache client id");
    UpdatePatches::CacheOpReq request;
    if (!ReadDocument(call, xml, &request))
        return DB_ERROR;
    // Each release and OS the listing names is replaced; the cache's other sides stay. A sync-up
    // of one cache runs its sides side by side, each recording only its own: wiping the cache's
    // rows here would let the last of them erase what the others recorded. Callers that mean to
    // drop every side (a baseline) delete the cache's rows first.
    if (const auto* list = request.GetObjectList(UpdatePatches::CacheOpReq::kFilesForRel)) {
        for (const CNMessageBase& item : *list) {
            // The first release that cannot be stored ends the call, and the releases after it are
            // not tried. A listing without releases writes nothing and still returns 0.
            if (!StoreRelease(call, clientId, UpdatePatches::FilesForRel(item)))
                return DB_ERROR;
        }
    }
    return OneRow(call, {DBValue::Int(0)});
}

// Stores whether the service pack of one side is intact. The seven leading inputs are client,
// release, operating system, major, minor, transaction and revision, followed by the friendly name
// and the flag.
int SetSPIntegrityFlag(DBProcedureCall& call) {
    std::vector<int64_t> v;
    std::string name;
    int64_t flag = 0;
    if (!InputInts(call, 0, 7, &v) || !InputText(call, 7, &name) || !InputInt(call, 8, &flag))
        return DB_ERROR;
    // Without a major number there is no service pack to judge, so the side is left as it is. The
    // caller still gets a result of 0, and only the text tells the two outcomes apart.
    if (v[3] <= 0)
        return OneRow(call, {DBValue::Int(0), DBValue::Text("no feature release on this side")});
    // The minor number is converted once and used for both the version key and the short text, so
    // the linked version row and HighestSP name the same service pack.
    const int minor = MinorFromCaller(v[4]);
    SPVersionKey key;
    key.releaseId = v[1];
    key.major = v[3];
    key.minor = minor;
    key.transactionId = v[5];
    key.revisionId = v[6];
    key.friendlyName = name;
    MultiCacheRow row = SideRow(v[0], v[1], v[2], ShortSPText(static_cast<int>(v[3]), minor));
    // Only a flag of exactly 1 means valid. The update list is left unset, so an existing row
    // keeps its AddUpdates.
    row.isSPValid = flag == 1 ? 1 : 0;
    if (!VersionIdOf(call, key, &row.spVersionId) || !UpsertMultiCacheRow(call, row))
        return DB_ERROR;
    return OneRow(call, {DBValue::Int(0), DBValue::Text("feature release integrity stored")});
}

// Answers 1 when a row of the side holds the service pack asked for and is marked valid, otherwise
// 0. A side without rows also gives 0, so the caller gets one row in each case short of a failure.
int PatchGetMultiCacheValidityForSide(DBProcedureCall& call) {
    std::vector<int64_t> v;
    if (!InputInts(call, 0, 7, &v))
        return DB_ERROR;
    DBRows rows;
    if (Exec(call,
             "SELECT M.HighestSP, M.IsSPValid, M.SPVersionId, COALESCE(V.TransactionId, 0), "
             "COALESCE(V.Revision, 0) FROM PatchMultiCache M LEFT JOIN PatchSPVersion V ON V.id = "
             "M.SPVersionId WHERE M.ClientId = ? AND M.ReleaseId = ? AND M.OSId = ?",
             {DBValue::Int(v[0]), DBValue::Int(v[1]), DBValue::Int(v[2])}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    const int minor = MinorFromCaller(v[4]);
    int64_t valid = 0;
    for (const DBRow& r : rows) {
        int major = 0, rowMinor = 0;
        int64_t isValid = 0, versionId = 0, txn = 0, rev = 0;
        r[1].toInt(&isValid);
        r[2].toInt(&versionId);
        r[3].toInt(&txn);
        r[4].toInt(&rev);
        // Service packs are compared as parsed numbers rather than as text, with the caller's
        // minor number passed through MinorFromCaller first. Text that cannot be parsed never
        // matches.
        if (!ParseSPText(r[0].toText(), &major, &rowMinor) || major != v[3] || rowMinor != minor ||
            isValid != 1) {
            continue;
        }
        // The same rule as in DeleteMultiCache: ids are compared only when the caller gives both
        // and the row has a version id. A request for 100 and 7 thus accepts a row with version id
        // 0 on its service pack alone, but not one linked to 100 and 8.
        if (v[5] != 0 && v[6] != 0 && versionId != 0 && (txn != v[5] || rev != v[6]))
            continue;
        valid = 1;
    }
    return OneRow(call, {DBValue::Int(valid)});
}

}  // namespace platform::db::procedures
