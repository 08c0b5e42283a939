// What each software cache holds (PatchMultiCache) and which clients and operating systems a
// cache serves.
#include <map>
#include <set>
#include <utility>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/version/SPVersion.h"

namespace platform::db::procedures {
namespace {

// A multi-cache row with the service-pack row its SPVersionId names (when there is one).
constexpr const char* kSideSelect =
    "SELECT M.ClientId, M.ReleaseId, M.OSId, M.HighestSP, M.IsSPValid, M.AddUpdates, S.id, "
    "S.SPMajor, S.SPMinor, S.TransactionId, S.Revision, S.UPNumber, S.FriendlyName, "
    "COALESCE(R.buildNum, 0) FROM PatchMultiCache M LEFT JOIN PatchSPVersion S ON S.id = "
    "M.SPVersionId LEFT JOIN simAllVeltraneRel R ON R.id = M.ReleaseId";

// Each value is the position of a column in kSideSelect, from kClient at 0 through kSPRow at 6 to
// kBuild at 13. A column inserted in the SELECT shifts the ones after it, so both lists have to be
// edited together.
enum SideColumn {
    kClient,
    kRelease,
    kOS,
    kHighestSP,
    kIsSPValid,
    kAddUpdates,
    kSPRow,
    kSPMajor,
    kSPMinor,
    kTransaction,
    kRevision,
    kUPNumber,
    kFriendlyName,
    kBuild
};

// The service pack of a side: its PatchSPVersion row, else its HighestSP text ("SP24a",
// "SP24a_100_R7", "24"; an update-pack suffix "_CU3_55" is not part of it). False when neither
// names one.
bool SPOfSide(const DBRow& r, _SPVersion* sp) {
    // The LEFT JOIN leaves S.id NULL when SPVersionId matches no version row. When it does match,
    // its numbers win over the HighestSP text, which may lack the transaction and revision.
    if (!r[kSPRow].isNull()) {
        *sp = _SPVersion(static_cast<int>(IntOf(r[kSPMajor])), static_cast<int>(IntOf(r[kSPMinor])),
                         IntOf(r[kTransaction]), IntOf(r[kRevision]));
        return true;
    }
    std::string text = TextOf(r[kHighestSP]);
    // The suffix is cut before parsing, so "SP24a_100_R7_CU3_55" is read as "SP24a_100_R7". Text
    // made only of blanks is turned away before the parser sees it.
    const std::size_t pack = text.find("_CU");  // a folder name may carry the update pack
    if (pack != std::string::npos)
        text.resize(pack);
    if (text.find_first_not_of(" \t") == std::string::npos)
        return false;
    // Parsing goes into a local value, so the caller's version keeps its earlier content when the
    // text is not a service pack.
    _SPVersion parsed;
    if (!parsed.SetFromName(text))
        return false;
    *sp = parsed;
    return true;
}

constexpr int64_t kAllClients = 0;

}  // namespace

// Looks up one side by client, release and operating system. An unknown level and a side with no
// row both end in success without a row, so the caller must check for an empty result.
int GetPatchMultiCacheInfo(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 5, &in))
        return DB_ERROR;
    const int64_t level = in[3];
    if (level != 0 && level != 1)
        return DB_SUCCESS;
    DBRows rows;
    // Should a side have several rows, the one with the highest id, the last added, is taken.
    if (Query(call,
              std::string(kSideSelect) +
                  " WHERE M.ClientId = ? AND M.ReleaseId = ? AND M.OSId = ? ORDER BY M.id DESC "
                  "LIMIT 1",
              {DBValue::Int(in[0]), DBValue::Int(in[1]), DBValue::Int(in[2])},
              &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (rows.empty())
        return DB_SUCCESS;
    const DBRow& r = rows[0];
    _SPVersion sp;
    const bool hasSP = SPOfSide(r, &sp);
    // hasSP and joined differ on purpose: a version can come from the HighestSP text alone, but
    // the update-pack number and friendly name exist only in the version row. A side with
    // "SP24a_100_R7" and no version row thus reports its transaction and revision, with 0 and an
    // empty name at the end.
    const bool joined = !r[kSPRow].isNull();
    call.rows.push_back({r[kClient], r[kRelease], r[kOS], DBValue::Text(TextOf(r[kHighestSP])),
                         DBValue::Int(IntOf(r[kIsSPValid])), r[kAddUpdates],
                         DBValue::Int(hasSP ? sp.getTransactionId() : 0),
                         DBValue::Int(hasSP ? sp.getRevisionId() : 0),
                         DBValue::Int(joined ? IntOf(r[kUPNumber]) : 0),
                         DBValue::Text(joined ? TextOf(r[kFriendlyName]) : "")});
    return DB_SUCCESS;
}

int PatchGetOSes(DBProcedureCall& call) {
    int64_t clientId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    DBRows rows;
    if (Query(call,
              std::string(kSideSelect) + " WHERE M.ClientId = ? ORDER BY M.ReleaseId, M.OSId, M.id",
              {DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // Gives one result row per stored side that names a service pack, ordered by release and
    // operating system. The version comes from SPOfSide, so sides known only by their text are
    // listed as well. The build number is 0 where the release is not in simAllVeltraneRel.
    for (const auto& r : rows) {
        _SPVersion sp;
        if (!SPOfSide(r, &sp) || sp.getMajorNum() == 0)
            continue;  // a blank side holds no service pack
        call.rows.push_back({DBValue::Int(IntOf(r[kRelease])), DBValue::Int(IntOf(r[kBuild])),
                             DBValue::Int(sp.getMajorNum()), DBValue::Int(sp.getMinorNum()),
                             DBValue::Int(sp.getTransactionId()), DBValue::Int(sp.getRevisionId()),
                             DBValue::Int(IntOf(r[kOS]))});
    }
    return DB_SUCCESS;
}

int GetClientsForUA(DBProcedureCall& call) {
    int64_t agentId = 0;
    if (!InputInt(call, 0, &agentId))
        return DB_ERROR;
    DBRows rows;
    if (Query(call,
              "SELECT clientId, attrVal FROM APP_ClientProp WHERE attrName = 'UpdateCacheAgentId' "
              "ORDER BY clientId",
              {}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // The property values are compared as numbers here rather than in the SQL, and values that are
    // not numbers are passed over. The set gives a client once even if it has the property twice,
    // in ascending order.
    std::set<int64_t> clients;
    for (const auto& r : rows) {
        int64_t agent = 0;
        if (r[1].toInt(&agent) && agent == agentId)
            clients.insert(IntOf(r[0]));
    }
    for (int64_t c : clients) call.rows.push_back({DBValue::Int(c)});
    return DB_SUCCESS;
}

// Turns a list of client ids into the distinct pairs of release and update operating system those
// clients need. Ids that match no client add nothing and raise no error.
int GetUpdateOSTypesFromClientList(DBProcedureCall& call) {
    std::string list;
    if (!InputText(call, 0, &list))
        return DB_ERROR;
    std::vector<int64_t> ids;
    if (!ParseIdList(list, &ids))
        return Fail(call, "the client list [" + list + "] is not a list of client ids");
    // A lone 0 asks for all clients. In a longer list such as "0,7" the 0 is an ordinary id, so
    // only clients with id 0 or 7 are picked.
    const bool all = ids.size() == 1 && ids[0] == kAllClients;
    const std::set<int64_t> wanted(ids.begin(), ids.end());

    std::vector<std::pair<int64_t, UpdateOSIds>> osMap;
    DBRows rows;
    // The operating-system map is read once, ahead of the loop, and reused for each client. The
    // LEFT JOIN keeps clients without a BinarySetID property, so their release still appears in
    // the result.
    if (ReadUpdateOSMap(call, &osMap) != DB_SUCCESS ||
        Query(call,
              "SELECT C.id, COALESCE(C.releaseId, 0), P.attrVal FROM APP_Client C LEFT JOIN "
              "APP_ClientProp P ON P.clientId = C.id AND P.attrName = 'BinarySetID' ORDER BY C.id",
              {}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // Many clients share a release and operating system, and the set folds them into one pair,
    // sorted by release and then by operating system.
    std::set<std::pair<int64_t, int64_t>> pairs;
    for (const auto& r : rows) {
        if (!all && !wanted.count(IntOf(r[0])))
            continue;
        const int64_t release = IntOf(r[1]);
        pairs.insert({release, UpdateOSIdOf(osMap, release, IntOf(r[2]))});
    }
    for (const auto& [release, os] : pairs) {
        call.rows.push_back({DBValue::Int(release), DBValue::Int(os)});
    }
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
