/*
 * Finds the installed-package rows of a client in three steps: client to operating system,
 * operating system and application type to package, then client and package to rows. A missing
 * operating system or package becomes 0 and the next step still runs, while a database error ends
 * the call.
 */
#include "platform/db/DBStatus.h"
#include "platform/dbcatalog/procedures/server/ServerProcedures.h"

namespace platform::db::procedures {

int SimGetPackageIDFromAppType(DBProcedureCall& call) {
    int64_t appType = 0;
    int64_t osId = 0;
    if (!InputInt(call, 0, &appType) || !InputInt(call, 1, &osId))
        return DB_ERROR;
    // Both the exact row and the one for system 0 can match; descending order puts a positive id
    // first, so for system 7 the row of 7 beats that of 0.
    return call.connection.Execute(
        "SELECT simPackageID FROM simAppTypeToPackage WHERE AppTypeId = ? AND "
        "simOperatingSystemId IN (?, 0) ORDER BY simOperatingSystemId DESC LIMIT 1",
        {DBValue::Int(appType), DBValue::Int(osId)}, &call.rows, &call.error);
}

int GetPatchInfo(DBProcedureCall& call) {
    int64_t clientId = 0;
    int64_t appTypeId = 0;
    if (!InputInt(call, 0, &clientId) || !InputInt(call, 1, &appTypeId))
        return DB_ERROR;
    DBConnection& conn = call.connection;

    DBRows rows;
    if (conn.Execute(
            "SELECT COALESCE((SELECT simOperatingSystemId FROM APP_Client WHERE id = ?), 0)",
            {DBValue::Int(clientId)}, &rows, &call.error) != DB_SUCCESS) {
        return DB_ERROR;
    }
    int64_t osId = 0;
    if (!rows.empty() && !rows[0].empty())
        rows[0][0].toInt(&osId);

    DBRows package;
    // The package lands in a local row set, so call.rows receives only the rows of the final
    // query.
    if (RunDBProcedure("simGetPackageIDFromAppType", {DBValue::Int(appTypeId), DBValue::Int(osId)},
                       conn, &package, &call.error) != DB_SUCCESS) {
        return DB_ERROR;
    }
    int64_t packageId = 0;
    if (!package.empty() && !package[0].empty())
        package[0][0].toInt(&packageId);

    return conn.Execute(
        "SELECT HighestSP, SPMinorVersion, Baseline, COALESCE(AdditionalPatches, 'None'), "
        "COALESCE(MissingPatches, 'None') FROM SimInstalledPackages P WHERE P.ClientId = ? AND "
        "P.simPackageID = ? ORDER BY ID DESC",
        {DBValue::Int(clientId), DBValue::Int(packageId)}, &call.rows, &call.error);
}

}  // namespace platform::db::procedures
