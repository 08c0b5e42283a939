// What the database keeps about a client's patch level for the console and the other services:
// its installed-update summary, its version strings, its OS upgrade schedules, whether a source
// it names is a remote cache for it, and the patch levels of the clients of a cloud.
#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/bookkeeping/BookkeepingProcedures.h"
#include "platform/dbcatalog/procedures/common/ClientCacheSupport.h"

namespace platform::db::procedures {

using namespace clientcache;
namespace {

// False means a failed query only; an empty or unknown name succeeds with id 0, which callers test
// for. When several clients share a name, MIN picks the lowest id.
bool ClientIdByName(DBProcedureCall& call, const std::string& name, int64_t* id) {
    *id = 0;
    if (name.empty())
        return true;
    return QueryInt(call, "SELECT MIN(id) FROM APP_Client WHERE name = ?", {DBValue::Text(name)}, 0,
                    id);
}

// "11.0.0 SP24a (12,13)": the release name, the highest feature release of the client's
// installed-package records (the newest of those) and its additional updates.
bool ComputeVersionStrings(DBProcedureCall& call, int64_t clientId) {
    // The LEFT JOIN keeps a client whose release id has no match and gives it an empty release
    // name. No row at all means the client does not exist.
    DBRows rel;
    if (Exec(call,
             "SELECT COALESCE(R.release, '') FROM APP_Client C LEFT JOIN simAllVeltraneRel R ON "
             "R.id = C.releaseId WHERE C.id = ?",
             {DBValue::Int(clientId)}, &rel) != DB_SUCCESS) {
        return false;
    }
    const std::string version = rel.empty() ? "" : rel[0][0].toText();
    std::string patch = version;
    DBRows level;
    // The highest feature release wins over the newest record, and the id only breaks ties. Of the
    // records (SP 24, minor 1, id 5), (24, 1, id 9) and (20, 3, id 12), the one with id 9 is
    // taken.
    if (Exec(call,
             "SELECT HighestSP, SPMinorVersion, AdditionalPatches FROM SimInstalledPackages WHERE "
             "ClientId = ? ORDER BY HighestSP DESC, SPMinorVersion DESC, ID DESC LIMIT 1",
             {DBValue::Int(clientId)}, &level) != DB_SUCCESS) {
        return false;
    }
    if (!level.empty()) {
        int64_t sp = 0, minor = 0;
        level[0][0].toInt(&sp);
        level[0][1].toInt(&minor);
        const std::string added = level[0][2].toText();
        // A level of 0 adds no SP part, so release "11.0.0" with updates "12" gives "11.0.0 (12)".
        // The leading blank is dropped when there is no release name to separate from.
        if (sp > 0) {
            patch += (patch.empty() ? "SP" : " SP") +
                     ShortSPText(static_cast<int>(sp), MinorFromCaller(minor));
        }
        // The stored word "None" stands for no additional updates, like an empty text, and must
        // not show up in brackets.
        if (!added.empty() && added != "None")
            patch += " (" + added + ")";
    }
    // A client without package records gets the same text in both properties. If the first write
    // fails, the second is not tried.
    return SetClientProperty(call, clientId, kPropVersionInfo, version) &&
           SetClientProperty(call, clientId, kPropVersionAndPatchInfo, patch);
}

}  // namespace

int SetInstalledUpdateSummary(DBProcedureCall& call) {
    int64_t clientId = 0, packageId = 0, major = 0, minor = 0;
    std::string operation, added, missing;
    if (!InputInt(call, 0, &clientId) || !InputInt(call, 1, &packageId) ||
        !InputText(call, 2, &operation) || !InputInt(call, 3, &major) ||
        !InputInt(call, 4, &minor) || !InputText(call, 5, &added) ||
        !InputText(call, 6, &missing)) {
        return DB_ERROR;
    }
    // Checked before the insert, so no summary is stored under an id of 0 or less.
    if (clientId <= 0)
        return Refuse(call, "no client id");
    // The conflict clause makes this one row per client and package, and needs a unique key on
    // exactly those two columns. A repeated call overwrites every other column, including the time
    // of change. The status of the statement is the answer; no row is added.
    return Exec(call,
                "INSERT INTO SimInstalledUpdateSummary (ClientId, PackageId, Operation, SPMajor, "
                "SPMinor, AdditionalUpdates, MissingUpdates, modified) VALUES (?, ?, ?, ?, ?, ?, "
                "?, ?) ON CONFLICT (ClientId, PackageId) DO UPDATE SET Operation = "
                "excluded.Operation, SPMajor = excluded.SPMajor, SPMinor = excluded.SPMinor, "
                "AdditionalUpdates = excluded.AdditionalUpdates, MissingUpdates = "
                "excluded.MissingUpdates, modified = excluded.modified",
                {DBValue::Int(clientId), DBValue::Int(packageId), DBValue::Text(operation),
                 DBValue::Int(major), DBValue::Int(MinorFromCaller(minor)), DBValue::Text(added),
                 DBValue::Text(missing), DBValue::Int(static_cast<int64_t>(std::time(nullptr)))});
}

int UpdateVersionStringProp(DBProcedureCall& call) {
    int64_t clientId = 0;
    if (!InputInt(call, 0, &clientId))
        return DB_ERROR;
    DBRows clients;
    // The statement and its parameters are chosen by the same test, because the text for all
    // clients has no placeholder to bind.
    if (Exec(call,
             clientId == 0 ? "SELECT id FROM APP_Client ORDER BY id"
                           : "SELECT id FROM APP_Client WHERE id = ?",
             clientId == 0 ? std::vector<DBValue>{} : std::vector<DBValue>{DBValue::Int(clientId)},
             &clients) != DB_SUCCESS) {
        return DB_ERROR;
    }
    int64_t done = 0;
    // The ids are fully read before the first property is written. An unknown client gives an
    // empty list and the answer 0; one failing client ends the whole call without a row.
    for (const DBRow& c : clients) {
        int64_t id = 0;
        if (!c[0].toInt(&id) || !ComputeVersionStrings(call, id))
            return DB_ERROR;
        ++done;
    }
    return OneRow(call, {DBValue::Int(done)});
}

// All four inputs have to be readable, but only the third, the client id, reaches the query. A
// null isEnabled is not counted, because the comparison with 0 is not true for it.
int TM_HasOSCTask(DBProcedureCall& call) {
    std::vector<int64_t> v;
    if (!InputInts(call, 0, 4, &v))
        return DB_ERROR;
    int64_t count = 0;
    if (!QueryInt(
            call,
            "SELECT COUNT(*) FROM TM_OSCUpgradeSchedule WHERE clientId = ? AND isEnabled <> 0",
            {DBValue::Int(v[2])}, 0, &count)) {
        return DB_ERROR;
    }
    return OneRow(call, {DBValue::Int(count)});
}

int PatchVerifySource(DBProcedureCall& call) {
    std::string source, destination;
    if (!InputText(call, 0, &source) || !InputText(call, 1, &destination))
        return DB_ERROR;
    int64_t sourceId = 0, destinationId = 0;
    if (!ClientIdByName(call, source, &sourceId) ||
        !ClientIdByName(call, destination, &destinationId)) {
        return DB_ERROR;
    }
    // These start values are the answer for unknown names: each lookup below runs only when the
    // client it concerns was found.
    int64_t isRemoteCache = 0;
    std::string installDir;
    int64_t isProxy = 0;
    if (destinationId > 0) {
        int64_t serving = 0;
        if (!ServingAgentOfClient(call, destinationId, &serving) ||
            !ClientProperty(call, destinationId, kPropInstallDirectory, "", &installDir)) {
            return DB_ERROR;
        }
        // The serving value is the id of an agent row, not of a client, so the query checks that
        // this row belongs to the source. The row must also be enabled and not deleted. The branch
        // is entered only when the query ran and failed; otherwise the count stays in
        // isRemoteCache.
        if (sourceId > 0 && serving != 0 &&
            !QueryInt(call,
                      "SELECT COUNT(*) FROM PatchUpdateAgentInfo WHERE id = ? AND clientId = ? AND "
                      "isDeleted = 0 AND isEnabled <> 0",
                      {DBValue::Int(serving), DBValue::Int(sourceId)}, 0, &isRemoteCache)) {
            return DB_ERROR;
        }
    }
    // Depends on the source alone, so the proxy flag is answered even when the destination is
    // unknown.
    if (sourceId > 0 && !ClientPropertyInt(call, sourceId, kPropIsVUZProxy, 0, &isProxy))
        return DB_ERROR;
    // Both flags are reduced to 0 or 1; any property value other than 0 counts as a proxy.
    return OneRow(call, {DBValue::Int(isRemoteCache > 0 ? 1 : 0), DBValue::Text(installDir),
                         DBValue::Int(isProxy != 0 ? 1 : 0)});
}

int GetPatchLevelOfClientsInCloud(DBProcedureCall& call) {
    int64_t cloudId = 0;
    if (!InputInt(call, 0, &cloudId))
        return DB_ERROR;
    // The newest record is decided per client and package by the highest ID: of records 4 and 7
    // for the same pair, only 7 remains. A package mapped to several application types takes the
    // lowest. That type is computed in the inner select so that the outer one can drop nulls and
    // sort by it. The rows go straight into the answer, so the column order is the output order.
    return Exec(call,
                "SELECT X.ClientId, X.AppTypeId, X.HighestSP, X.AdditionalPatches, "
                "X.MissingPatches, X.SPMinorVersion, 0, NULL FROM (SELECT P.ClientId AS ClientId, "
                "(SELECT MIN(M.AppTypeId) FROM simAppTypeToPackage M WHERE M.simPackageID = "
                "P.simPackageID) AS AppTypeId, COALESCE(P.HighestSP, 0) AS HighestSP, "
                "P.AdditionalPatches AS AdditionalPatches, P.MissingPatches AS MissingPatches, "
                "COALESCE(P.SPMinorVersion, 0) AS SPMinorVersion FROM APP_CloudClient C JOIN "
                "SimInstalledPackages P ON P.ClientId = C.clientId WHERE C.cloudId = ? AND P.ID = "
                "(SELECT MAX(Q.ID) FROM SimInstalledPackages Q WHERE Q.ClientId = P.ClientId AND "
                "Q.simPackageID = P.simPackageID)) X WHERE X.AppTypeId IS NOT NULL ORDER BY "
                "X.ClientId, X.AppTypeId",
                {DBValue::Int(cloudId)}, &call.rows);
}

}  // namespace platform::db::procedures
