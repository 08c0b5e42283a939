// Remote caches: the clients an update agent serves and their packages, package-list adjustment,
// the status of all remote caches, a client's update OS and the service packs configured for a
// remote cache.
#include <map>
#include <set>
#include <tuple>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

using namespace UpdatePatches;

// Every client's serving update agent: its own property when not 0, else its groups' one.
bool ServingAgents(DBProcedureCall& call, std::map<int64_t, int64_t>* serving) {
    // Both queries finish before the map is touched, so a failed one leaves it as it was. MAX
    // settles a client in several groups: with group agents 5 and 9 it gets 9.
    DBRows groups;
    if (Exec(call,
             "SELECT A.clientId, MAX(P.longVal) FROM APP_ClientGroupAssoc A JOIN "
             "APP_ComponentProp P ON P.componentId = A.clientGroupId WHERE P.componentType = 8 AND "
             "P.propertyTypeId = 1300 GROUP BY A.clientId",
             {}, &groups) != DB_SUCCESS) {
        return false;
    }
    DBRows own;
    if (Exec(call, "SELECT clientId, attrVal FROM APP_ClientProp WHERE attrName = ?",
             {DBValue::Text(kPropUpdateCacheAgentId)}, &own) != DB_SUCCESS) {
        return false;
    }
    // Group values go in first so that the client's own value can overwrite them in the next loop.
    // A row whose client or agent does not convert to an integer is skipped.
    for (const DBRow& r : groups) {
        int64_t client = 0, agent = 0;
        if (r[0].toInt(&client) && r[1].toInt(&agent))
            (*serving)[client] = agent;
    }
    for (const DBRow& r : own) {
        int64_t client = 0, agent = 0;
        // An own value of 0 must not replace the group's agent. With group agent 7, an own value
        // of 4 gives 4, while an own value of 0 leaves 7.
        if (r[0].toInt(&client) && r[1].toInt(&agent) && agent != 0)
            (*serving)[client] = agent;
    }
    return true;
}

// Serves as a map key that gathers alike clients. The defaulted comparison goes through the fields
// in declaration order, so reordering them changes the order of the rows GetUAAssocClAndPkgList
// answers.
struct ClientKind {
    int64_t releaseId = 0;
    int64_t updateOSId = 0;
    int64_t binarySetId = 0;
    auto operator<=>(const ClientKind&) const = default;
};

// The binary set has to be read before the update OS, because the OS is looked up from it; the &&
// chain keeps that order and stops at the first failure. After false, the kind may be partly
// filled and must not be used.
bool KindOfClient(DBProcedureCall& call, int64_t clientId, ClientKind* kind) {
    return QueryInt(call, "SELECT releaseId FROM APP_Client WHERE id = ?", {DBValue::Int(clientId)},
                    0, &kind->releaseId) &&
           ClientPropertyInt(call, clientId, kPropBinarySetId, 0, &kind->binarySetId) &&
           UpdateOSOfBinarySet(call, kind->binarySetId, &kind->updateOSId);
}

// Adds to the set without clearing it, so calls for several clients with the same set build the
// union of their packages. Ids of 0 or less are left out.
bool AddPackagesOfClient(DBProcedureCall& call, int64_t clientId, std::set<int64_t>* packages) {
    DBRows rows;
    if (Exec(call, "SELECT DISTINCT simPackageID FROM SimInstalledPackages WHERE ClientId = ?",
             {DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        return false;
    }
    for (const DBRow& r : rows) {
        int64_t id = 0;
        if (r[0].toInt(&id) && id > 0)
            packages->insert(id);
    }
    return true;
}

// The set gives ascending order without duplicates: 12, 3 and 12 become "3,12". No packages at all
// give a null, not an empty text.
DBValue JoinedIds(const std::set<int64_t>& ids) {
    if (ids.empty())
        return DBValue::Null();
    std::string text;
    for (int64_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return DBValue::Text(text);
}

// One configured version: SP part, update pack, and the OS ids configured at it.
struct ConfiguredVersion {
    // Must hold all eight values, since ToMessage reads the positions up to 7 without a size
    // check.
    std::vector<int64_t> numbers;  // release, major, minor, txn, rev, build, UP number, UP txn
    std::string friendlyName;
    std::string upName;
    std::vector<int64_t> osIds;
};

// Builds the nesting from the inside out: the service-pack version and the optional update pack go
// into the full version, which goes into the installed version together with one OSInfo per OS id.
InstalledVersions ToMessage(const ConfiguredVersion& v) {
    SPVersion sp;
    sp.SetInt(SPVersion::kSPNumber, v.numbers[1]);
    sp.SetInt(SPVersion::kSPMinor, v.numbers[2]);
    sp.SetInt(SPVersion::kTransactionId, v.numbers[3]);
    sp.SetInt(SPVersion::kRevisionId, v.numbers[4]);
    sp.SetInt(SPVersion::kRelId, v.numbers[0]);
    sp.SetInt(SPVersion::kBuild, v.numbers[5]);
    sp.SetString(SPVersion::kFriendlyName, v.friendlyName);
    UpdatePatches::FullVersion full;
    full.SetObject(UpdatePatches::FullVersion::kSPVersion, sp);
    // An update pack number of 0 means the version has no pack, so the element is left out
    // altogether instead of being written with zeros.
    if (v.numbers[6] > 0) {
        UpdatePack up;
        up.SetInt(UpdatePack::kPackNumber, v.numbers[6]);
        up.SetInt(UpdatePack::kTransactionId, v.numbers[7]);
        up.SetString(UpdatePack::kName, v.upName);
        full.SetObject(UpdatePatches::FullVersion::kCumulativeUpdatePackVersion, up);
    }
    InstalledVersions installed;
    installed.SetObject(InstalledVersions::kFullVersion, full);
    for (int64_t os : v.osIds) {
        OSInfo info;
        info.SetInt(OSInfo::kOsId, os);
        installed.AppendObject(InstalledVersions::kOSInfo, info);
    }
    return installed;
}

}  // namespace

// Answers one row for each kind of client served by any of the client's own agent rows: this
// client, release, update OS, binary set and the joined package ids. Of the three integers read,
// only the first takes part.
int GetUAAssocClAndPkgList(DBProcedureCall& call) {
    std::vector<int64_t> v;
    if (!InputInts(call, 0, 3, &v))
        return DB_ERROR;
    DBRows agents;
    if (Exec(call, "SELECT id FROM PatchUpdateAgentInfo WHERE clientId = ? AND isDeleted <> 1",
             {DBValue::Int(v[0])}, &agents) != DB_SUCCESS) {
        return DB_ERROR;
    }
    std::set<int64_t> agentIds;
    for (const DBRow& r : agents) {
        int64_t id = 0;
        if (r[0].toInt(&id))
            agentIds.insert(id);
    }
    std::map<int64_t, int64_t> serving;
    // A client without an agent row is no error: the short circuit skips the ServingAgents queries
    // and the call succeeds with no rows. Only a failed lookup gives DB_ERROR.
    if (agentIds.empty() || !ServingAgents(call, &serving))
        return agentIds.empty() ? DB_SUCCESS : DB_ERROR;
    std::map<ClientKind, std::set<int64_t>> kinds;
    for (const auto& [client, agent] : serving) {
        // The agent's own client is left out even when it is served by itself, as are clients
        // whose agent is not one of this client's rows.
        if (client == v[0] || agentIds.count(agent) == 0)
            continue;
        ClientKind kind;
        // The map entry is made only once the kind is known, because || evaluates left to right.
        // It is made even for a client without packages, so that kind still gets a row, with a
        // null list. Two clients of one kind with packages {3,5} and {5,8} share the set {3,5,8}.
        if (!KindOfClient(call, client, &kind) || !AddPackagesOfClient(call, client, &kinds[kind]))
            return DB_ERROR;
    }
    // Rows are added only after every client has been looked up, so a failure in the loop above
    // leaves no partial answer.
    for (const auto& [kind, packages] : kinds) {
        call.rows.push_back({DBValue::Int(v[0]), DBValue::Int(kind.releaseId),
                             DBValue::Int(kind.updateOSId), DBValue::Int(kind.binarySetId),
                             JoinedIds(packages)});
    }
    return DB_SUCCESS;
}

// The package list goes back exactly as it came in. The six integers after it do not influence the
// answer, but failing to read them still fails the call.
int SimAdjustPkgListForRemoteOperation(DBProcedureCall& call) {
    std::string list;
    std::vector<int64_t> unused;
    if (!InputText(call, 0, &list) || !InputInts(call, 1, 6, &unused))
        return DB_ERROR;
    return OneRow(call, {DBValue::Text(list)});
}

int SimSetHVRemoteCacheStatus(DBProcedureCall& call) {
    std::vector<int64_t> v;
    if (!InputInts(call, 0, 3, &v))
        return DB_ERROR;
    long long changed = 0;
    // Only operation 1 updates anything; any other value is accepted and answers 0 changed rows.
    if (v[0] == 1) {
        // A client input of 0 addresses the agent rows of all clients except client 2; any other
        // value addresses that client's rows alone.
        const bool all = v[1] == 0;
        std::vector<DBValue> params = {DBValue::Int(v[2]), DBValue::Int(v[2])};
        // The parameters must match the placeholders: the same status twice for the two SET
        // columns, then the client id only when the WHERE text has a third placeholder.
        if (!all)
            params.push_back(DBValue::Int(v[1]));
        if (Exec(call,
                 std::string("UPDATE PatchUpdateAgentInfo SET inSyncWithHV = ?, packageStatus = ? "
                             "WHERE ") +
                     (all ? "clientId <> 2" : "clientId = ?"),
                 params, nullptr, &changed) != DB_SUCCESS) {
            return DB_ERROR;
        }
    }
    return OneRow(call, {DBValue::Int(changed)});
}

int PatchGetOSIdForClient(DBProcedureCall& call) {
    int64_t clientId = 0, binarySet = 0, osId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    // Same two steps as in KindOfClient: the binary set property first, then the OS that belongs
    // to it.
    if (!ClientPropertyInt(call, clientId, kPropBinarySetId, 0, &binarySet) ||
        !UpdateOSOfBinarySet(call, binarySet, &osId)) {
        return DB_ERROR;
    }
    return OneRow(call, {DBValue::Int(osId)});
}

int SimGetRCConfiguredSPs(DBProcedureCall& call) {
    int64_t clientId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    DBRows rows;
    if (Exec(call,
             "SELECT ReleaseId, SPMajor, SPMinor, TransactionId, RevisionId, Build, UPNumber, "
             "UPTransactionId, FriendlyName, UPName, OSId FROM PatchRCConfiguredSP WHERE "
             "uaClientId = ? ORDER BY ReleaseId, SPMajor, SPMinor, TransactionId, RevisionId, "
             "UPNumber, OSId",
             {DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    std::vector<ConfiguredVersion> versions;
    for (const DBRow& r : rows) {
        std::vector<int64_t> numbers(8, 0);
        // The first eight selected columns stand in the order of ConfiguredVersion::numbers, so
        // one index serves both. The names follow at 8 and 9 and the OS id at 10; a change to the
        // SELECT list has to be carried through here.
        for (std::size_t i = 0; i < numbers.size(); ++i) r[i].toInt(&numbers[i]);
        // A row is compared with the last entry only, so neighbouring rows with equal numbers
        // merge. Two such rows with OS ids 1 and 4 give one version holding both ids, and its
        // names come from the first row.
        if (versions.empty() || versions.back().numbers != numbers)
            versions.push_back({numbers, r[8].toText(), r[9].toText(), {}});
        int64_t os = 0;
        if (r[10].toInt(&os))
            versions.back().osIds.push_back(os);
    }
    // Without configured rows the document is still written, with no version in it, and the call
    // still answers one row.
    InstalledVerOs answer;
    for (const ConfiguredVersion& v : versions)
        answer.AppendObject(InstalledVerOs::kInstalledVersions, ToMessage(v));
    std::string xml;
    if (!WriteDocument(call, answer, &xml))
        return DB_ERROR;
    return OneRow(call, {DBValue::Text(xml)});
}

}  // namespace platform::db::procedures
