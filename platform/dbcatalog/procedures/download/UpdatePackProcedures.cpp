// Update packs (cumulative updates) of service packs: PatchSPVersion rows that carry an update
// pack number, one per operating system. (A row with an update pack and OSId 0 names the version
// a cache holds, written by the multi-cache procedures; it is no downloadable pack.)
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace platform::db::procedures {
namespace {

// Flags of a PatchSPVersion row.
constexpr int64_t kAvailableForDownload = 1;
constexpr int64_t kShownInGUI = 2;

// The rows of one update pack of a service pack on one operating system.
constexpr const char* kPackWhere =
    " WHERE ReleaseId = ? AND SPMajor = ? AND SPMinor = ? AND TransactionId = ? AND UPNumber = ? "
    "AND OSId = ?";

// The order matches the placeholders of kPackWhere and the first six columns of the INSERT in
// RecordPack. Binding is by position, so a change to one of them must be made in the others too.
std::vector<DBValue> PackKey(const MediaSide& s) {
    return {DBValue::Int(s.releaseId),     DBValue::Int(s.major),      DBValue::Int(s.minor),
            DBValue::Int(s.transactionId), DBValue::Int(s.packNumber), DBValue::Int(s.osId)};
}

// Records (or refreshes) one update pack; `changed` counts the rows written.
int RecordPack(DBProcedureCall& call, const MediaSide& s, int64_t downloaded, long long* changed) {
    std::vector<DBValue> params = {DBValue::Int(s.packTransactionId), DBValue::Int(s.revisionId),
                                   DBValue::Int(downloaded)};
    std::string set =
        "UPDATE PatchSPVersion SET UPTransactionId = ?, Revision = ?, IsDownloaded = ?";
    // Without a name in the request, an update leaves the stored FriendlyName alone. The key is
    // appended last because the WHERE placeholders follow those of SET.
    if (s.hasPackName) {
        set += ", FriendlyName = ?";
        params.push_back(DBValue::Text(s.packName));
    }
    for (auto& k : PackKey(s)) params.push_back(k);
    long long updated = 0;
    if (Exec(call, set + kPackWhere, params, &updated) != DB_SUCCESS)
        return DB_ERROR;
    // No row was updated, so the pack is inserted. The list is rebuilt because the INSERT takes
    // the key first and the values after it.
    if (updated == 0) {
        params = PackKey(s);
        params.push_back(DBValue::Int(s.packTransactionId));
        params.push_back(DBValue::Int(s.revisionId));
        params.push_back(DBValue::Int(downloaded));
        params.push_back(DBValue::Text(s.packName));
        params.push_back(DBValue::Text(ReleaseNameOf(s.releaseId)));
        // 1 | 2 stores 3, so a new pack starts with both flags set. The UPDATE above does not
        // touch Flags, so a refresh keeps what the row holds.
        params.push_back(DBValue::Int(kAvailableForDownload | kShownInGUI));
        if (Exec(call,
                 "INSERT INTO PatchSPVersion (ReleaseId, SPMajor, SPMinor, TransactionId, "
                 "UPNumber, OSId, UPTransactionId, Revision, IsDownloaded, FriendlyName, "
                 "ReleaseName, Flags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 params) != DB_SUCCESS) {
            return DB_ERROR;
        }
        // The INSERT ran without a row counter, so its single row is counted here.
        updated = 1;
    }
    *changed += updated;
    return DB_SUCCESS;
}

// One MediaSet of the answer of simGetAllCUs.
bool MediaSetOfRow(DBProcedureCall& call, const DBRow& r, CNMessageBase* set) {
    using namespace UpdatePatches;
    ::FullVersion v;
    // The indexes follow the SELECT list of SimGetAllCUs, from ReleaseId at 0 to the build number
    // at 9; reordering that list means changing them here.
    const int64_t releaseId = IntOf(r[0]);
    // Ids above 5 become the id minus 5, so 16 gives 11; lower ids give 0 instead of a negative
    // release.
    v.Set(::FullVersion::eRelease, releaseId > 5 ? releaseId - 5 : 0);
    v.Set(::FullVersion::eBuild, IntOf(r[9]));
    v.Set(::FullVersion::eSPMajor, IntOf(r[1]));
    v.Set(::FullVersion::eSPMinor, IntOf(r[2]));
    v.Set(::FullVersion::eSPTransactionId, IntOf(r[3]));
    v.Set(::FullVersion::eRevision, IntOf(r[4]));
    SPVersion sp;
    UpdatePack pack;
    MediaOSInfo os;
    if (!SPVersionToMessage(call, v, &sp) || !pack.SetInt(UpdatePack::kPackNumber, IntOf(r[5])) ||
        !pack.SetInt(UpdatePack::kTransactionId, IntOf(r[6])) ||
        !pack.SetString(UpdatePack::kName, TextOf(r[7])) ||
        !os.SetInt(MediaOSInfo::kOsId, IntOf(r[8])) || !set->SetObject(MediaSet::kSPVersion, sp) ||
        !set->SetObject(MediaSet::kUpdatePack, pack) || !set->SetObject(MediaSet::kOS, os)) {
        // A more specific reason left by a failed call is kept; this text only fills an empty one.
        if (call.error.empty())
            call.error = call.name + ": an update pack does not fit its message";
        return false;
    }
    return true;
}

}  // namespace

// Operation 0 deletes the pack of each media set; any other value that reaches the loop records
// it. The first failure ends the call, and success answers one row with the total of rows deleted,
// updated and inserted.
int SimUpdateUPVersion(DBProcedureCall& call) {
    std::string xml;
    int64_t downloaded = 0;
    if (!InputText(call, 0, &xml) || !InputInt(call, 1, &downloaded))
        return DB_ERROR;
    int64_t operation = 1;
    std::vector<MediaSide> sides;
    if (!ReadMediaSides(call, xml, &operation, &sides))
        return DB_ERROR;
    long long changed = 0;
    for (const auto& s : sides) {
        // SimGetAllCUs and SimGetUPInfo select only UPNumber > 0, so a pack stored with 0 or less
        // would never be found by them.
        if (!s.hasPack || s.packNumber <= 0)
            return Fail(call, "a media set carries no update pack number");
        if (operation == 0) {
            long long removed = 0;
            // Deleting a pack that has no row is no error; it adds 0 to the total.
            if (Exec(call, std::string("DELETE FROM PatchSPVersion") + kPackWhere, PackKey(s),
                     &removed) != DB_SUCCESS) {
                return DB_ERROR;
            }
            changed += removed;
        } else if (RecordPack(call, s, downloaded != 0 ? 1 : 0, &changed) != DB_SUCCESS) {
            return DB_ERROR;
        }
    }
    call.rows.push_back({DBValue::Int(changed)});
    return DB_SUCCESS;
}

int SimGetAllCUs(DBProcedureCall& call) {
    std::string xml;
    if (!InputText(call, 0, &xml))
        return DB_ERROR;
    UpdatePatches::SPVersion sp;
    if (!TextToMessage(call, xml, &sp))
        return DB_ERROR;
    using UpdatePatches::SPVersion;
    DBRows rows;
    // The LEFT JOIN keeps packs whose release has no row in simAllVeltraneRel and gives them build
    // 0. A pack present for two operating systems yields two rows and so two media sets.
    if (Query(call,
              "SELECT S.ReleaseId, S.SPMajor, S.SPMinor, S.TransactionId, S.Revision, S.UPNumber, "
              "S.UPTransactionId, S.FriendlyName, S.OSId, COALESCE(R.buildNum, 0) FROM "
              "PatchSPVersion S LEFT JOIN simAllVeltraneRel R ON R.id = S.ReleaseId WHERE "
              "S.ReleaseId = ? AND S.SPMajor = ? AND S.SPMinor = ? AND S.TransactionId = ? AND "
              "S.UPNumber > 0 AND S.OSId <> 0 ORDER BY S.UPNumber, S.UPTransactionId, S.OSId",
              {DBValue::Int(ReleaseIdOf(sp)), DBValue::Int(sp.GetIntOr(SPVersion::kSPNumber, 0)),
               DBValue::Int(sp.GetIntOr(SPVersion::kSPMinor, 0)),
               DBValue::Int(sp.GetIntOr(SPVersion::kTransactionId, 0))},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // With no matching pack the document carries no media set, but it is still answered as one
    // row.
    UpdatePatches::CacheUpdateInfo doc;
    for (const auto& r : rows) {
        UpdatePatches::MediaSet set;
        if (!MediaSetOfRow(call, r, &set))
            return DB_ERROR;
        if (!doc.AppendObject(UpdatePatches::CacheUpdateInfo::kCacheSetup, set))
            return Fail(call, "the document could not be built");
    }
    std::string out;
    if (!MessageToText(call, doc, &out))
        return DB_ERROR;
    call.rows.push_back({DBValue::Text(out)});
    return DB_SUCCESS;
}

int SimGetUPInfo(DBProcedureCall& call) {
    std::vector<int64_t> in(9, 0);
    std::string installed;
    for (std::size_t i = 0; i < 9; ++i) {
        // Input 6 is text and the other eight are integers. The vector is indexed by input
        // position, so in[6] stays 0.
        if (i == 6 ? !InputText(call, i, &installed) : !InputInt(call, i, &in[i]))
            return DB_ERROR;
    }
    constexpr int64_t kExactPack = 3;
    std::string sql =
        "SELECT UPNumber, UPTransactionId, Flags FROM PatchSPVersion WHERE ReleaseId = ? AND "
        "SPMajor = ? AND SPMinor = ? AND TransactionId = ? AND UPNumber > 0 AND OSId <> 0 AND ";
    std::vector<DBValue> params = {DBValue::Int(in[0]), DBValue::Int(in[2]), DBValue::Int(in[3]),
                                   DBValue::Int(in[4])};
    // Input 8 selects the match: 3 asks for exactly the pack number in input 5, any other value
    // for packs whose transaction id is at least input 7.
    if (in[8] == kExactPack) {
        sql += "UPNumber = ?";
        params.push_back(DBValue::Int(in[5]));
    } else {
        sql += "UPTransactionId >= ?";
        params.push_back(DBValue::Int(in[7]));
    }
    // The highest pack number wins, not the nearest transaction: with a lower bound of 100 and
    // packs 4 (90), 5 (120) and 6 (150), pack 6 is answered. Equal packs of several operating
    // systems are settled by the highest row id.
    sql += " ORDER BY UPNumber DESC, UPTransactionId DESC, id DESC LIMIT 1";
    DBRows rows;
    if (Query(call, sql, params, &rows) != DB_SUCCESS)
        return DB_ERROR;
    // Finding no pack counts as success with no row, so callers must tell that apart from an
    // error.
    if (rows.empty())
        return DB_SUCCESS;
    const int64_t flags = IntOf(rows[0][2]);
    call.rows.push_back({DBValue::Int(IntOf(rows[0][0])), DBValue::Int(IntOf(rows[0][1])),
                         DBValue::Int((flags & kAvailableForDownload) ? 1 : 0),
                         DBValue::Int((flags & kShownInGUI) ? 1 : 0)});
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
