// The versions installed on clients, as the download engine's data manager and the update server
// read them.
#include <map>
#include <set>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/common/ProcedureSupport.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"

namespace platform::db::procedures {
namespace {

// The OS id under which the clients of an unknown update OS are listed: no update OS has id 0,
// so the download engine reads such a side as one it keeps media for but cannot fetch for.
constexpr int64_t kUnknownUpdateOSId = 0;

// The update OS id of every client that names a binary set, by client id.
int ReadClientOSIds(DBProcedureCall& call, std::map<int64_t, int64_t>* osOfClient) {
    std::vector<std::pair<int64_t, UpdateOSIds>> osMap;
    DBRows rows;
    if (ReadUpdateOSMap(call, &osMap) != DB_SUCCESS ||
        Query(call,
              "SELECT C.id, COALESCE(C.releaseId, 0), P.attrVal FROM APP_Client C JOIN "
              "APP_ClientProp P ON P.clientId = C.id AND P.attrName = 'BinarySetID'",
              {}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& r : rows) {
        const int64_t os = UpdateOSIdOf(osMap, IntOf(r[1]), IntOf(r[2]));
        if (os != 0)
            (*osOfClient)[IntOf(r[0])] = os;
    }
    return DB_SUCCESS;
}

// One InstalledVersions entry: the version and its operating systems.
bool InstalledEntry(DBProcedureCall& call, const FullVersion& version,
                    const std::set<int64_t>& osIds, CNMessageBase* entry) {
    UpdatePatches::FullVersion full;
    if (!FullVersionToMessage(call, version, &full) ||
        !entry->SetObject(UpdatePatches::InstalledVersions::kFullVersion, full)) {
        return false;
    }
    for (int64_t os : osIds) {
        UpdatePatches::OSInfo info;
        info.SetInt(UpdatePatches::OSInfo::kOsId, os);
        if (!entry->AppendObject(UpdatePatches::InstalledVersions::kOSInfo, info))
            return false;
    }
    return true;
}

}  // namespace

// Every version a client of the domain runs (release, service pack, transaction, revision and
// update pack), each with the OS ids of the clients at exactly it, oldest first. Every client
// counts, however it was registered: one whose update OS is not known (it names no binary set, or
// one the update tables do not map) is listed under kUnknownUpdateOSId. What media the download
// engine keeps follows from this list: a service pack that any client runs stays in the cache,
// and leaving a client out for want of a binary set would have its media removed under it.
int SimGetFullVersionAndOSInfo(DBProcedureCall& call) {
    std::map<int64_t, FullVersion> versions;
    std::map<int64_t, int64_t> osOfClient;
    if (ReadInstalledVersions(call, 0, 0, &versions) != DB_SUCCESS ||
        ReadClientOSIds(call, &osOfClient) != DB_SUCCESS) {
        return DB_ERROR;
    }
    std::map<FullVersion, std::set<int64_t>> installed;
    for (const auto& [client, v] : versions) {
        auto os = osOfClient.find(client);
        installed[v].insert(os != osOfClient.end() ? os->second : kUnknownUpdateOSId);
    }
    UpdatePatches::InstalledVerOs doc;
    for (const auto& [version, osIds] : installed) {
        UpdatePatches::InstalledVersions entry;
        if (!InstalledEntry(call, version, osIds, &entry) ||
            !doc.AppendObject(UpdatePatches::InstalledVerOs::kInstalledVersions, entry)) {
            return call.error.empty() ? Fail(call, "the document could not be built") : DB_ERROR;
        }
    }
    std::string xml;
    if (!MessageToText(call, doc, &xml))
        return DB_ERROR;
    call.rows.push_back({DBValue::Text(xml)});
    return DB_SUCCESS;
}

int SimGetClientPackageFullVersion(DBProcedureCall& call) {
    std::vector<int64_t> in;
    if (!InputInts(call, 2, &in))
        return DB_ERROR;
    FullVersion version;
    bool found = false;
    if (ReadClientVersion(call, in[0], in[1], &version, &found) != DB_SUCCESS)
        return DB_ERROR;
    if (!found) {
        call.rows.push_back({DBValue::Null()});
        return DB_SUCCESS;
    }
    UpdatePatches::FullVersion message;
    std::string xml;
    if (!FullVersionToMessage(call, version, &message) || !MessageToText(call, message, &xml))
        return DB_ERROR;
    call.rows.push_back({DBValue::Text(xml)});
    return DB_SUCCESS;
}

int GetClientBuildAndReleaseInfo(DBProcedureCall& call) {
    int64_t clientId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    DBRows rows;
    if (Query(call,
              "SELECT C.id, COALESCE(C.releaseId, 0), R.buildNum FROM APP_Client C LEFT JOIN "
              "simAllVeltraneRel R ON R.id = C.releaseId WHERE C.id = ?",
              {DBValue::Int(clientId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    // An unknown client gets no row: a row of zeros would read as a client of release 0.
    if (rows.empty())
        return DB_SUCCESS;
    const DBRow& r = rows[0];
    call.rows.push_back({DBValue::Int(IntOf(r[0])), DBValue::Int(IntOf(r[1])),
                         DBValue::Text(r[2].isNull() ? "" : std::to_string(IntOf(r[2])))});
    return DB_SUCCESS;
}

}  // namespace platform::db::procedures
