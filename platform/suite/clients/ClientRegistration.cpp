/*
 * Registers a client by name, writing its client row, operating system, properties and package
 * records on a single transaction. RegisterClient first looks the name up: a known client takes a
 * short path that can only add packages, and a new one goes through all the inserts. The order
 * matters, because the client row needs the operating system id, and the properties and packages
 * need the client id. Failures go through Fail, which fills the message and yields DB_ERROR, and
 * they return before any commit has succeeded.
 */
#include "platform/suite/clients/ClientRegistration.h"

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ClientPropertyStore.h"
#include "platform/suite/packages/QDInstalledPackages.h"

using platform::db::DB_ERROR;
using platform::db::DB_NODATA;
using platform::db::DB_SUCCESS;
using platform::db::DBValue;

namespace {

// A result of its own, apart from DB_SUCCESS and DB_ERROR, so callers can tell a known name from a
// database failure.
constexpr int kAlreadyRegistered = 1;

// The id of the operating system of that name, added to the catalogue when it has none yet.
bool OperatingSystemId(platform::suite::SuiteQuery& q, const std::string& name, int64_t* id) {
    const int rc = q.Int("SELECT id FROM simOperatingSystem WHERE LOWER(name) = LOWER(?)",
                         {DBValue::Text(name)}, id);
    // Only a missing row leads on to the insert; a failed lookup returns false, so an error never
    // adds a second entry for the name.
    if (rc != DB_NODATA)
        return rc == DB_SUCCESS;
    int64_t next = 0;
    // The new id is one above the highest in use: 8 after 7, and 1 for an empty table, where MAX
    // is NULL and COALESCE turns it into 0.
    if (q.Int("SELECT COALESCE(MAX(id), 0) + 1 FROM simOperatingSystem", {}, &next) != DB_SUCCESS)
        return false;
    // The platform type follows from the first three letters: "Windows Server" gets 1, "Linux"
    // gets 2.
    const bool windows =
        name.size() >= 3 && (name.compare(0, 3, "Win") == 0 || name.compare(0, 3, "win") == 0);
    if (q.Exec("INSERT INTO simOperatingSystem (id, name, displayName, platformType) VALUES (?, "
               "?, ?, ?)",
               {DBValue::Int(next), DBValue::Text(name), DBValue::Text(name),
                DBValue::Int(windows ? 1 : 2)}) != DB_SUCCESS)
        return false;
    *id = next;
    return true;
}

// Returns DB_ERROR whatever the cause, so callers can report and leave in one statement. A null
// error pointer just drops the text.
int Fail(std::string* error, const std::string& what, const std::string& why) {
    if (error != nullptr)
        *error = what + ": " + why;
    return DB_ERROR;
}

// Stops at the first package that cannot be recorded. Packages before it are already written on
// the transaction, so the caller must not commit after a failure.
int RecordPackages(DBtran& tran, int clientId, const ClientRegistration& request,
                   std::string* error) {
    QDInstalledPackages installed(&tran);
    for (int package : request.packageIds) {
        int code = 0;
        if (installed.SetPackageInstallState(clientId, package, request.releaseId, "Package Sync",
                                             1, code) != DB_SUCCESS)
            return Fail(error, "cannot record package " + std::to_string(package),
                        "database error");
    }
    return DB_SUCCESS;
}

}  // namespace

int RegisterClient(const ClientRegistration& request, int* clientId, std::string* error) {
    DBtran tran;
    if (tran.startTran() != 0)
        return Fail(error, "cannot start a transaction", tran.getLastError());
    platform::suite::SuiteQuery q("RegisterClient", &tran);
    int64_t id = 0;
    const int found = q.Int("SELECT id FROM APP_Client WHERE LOWER(name) = LOWER(?)",
                            {DBValue::Text(request.name)}, &id);
    if (found == DB_SUCCESS) {
        // The id and the message are set before any packages are recorded, so the caller has the
        // id even if that step fails; the failure then replaces the message.
        if (clientId != nullptr)
            *clientId = static_cast<int>(id);
        if (error != nullptr)
            *error = "a client named '" + request.name + "' is registered already (id " +
                     std::to_string(id) + ")";
        // This path needs its own commit, since it returns before the one at the end. Without the
        // flag nothing has been written and there is nothing to commit.
        if (request.addPackagesToExisting) {
            const int rc = RecordPackages(tran, static_cast<int>(id), request, error);
            if (rc != DB_SUCCESS)
                return rc;
            if (tran.commitTran() != 0)
                return Fail(error, "cannot commit the packages", tran.getLastError());
        }
        // Returned even when the packages were recorded and committed: 1 says that the name was
        // known, not that the call failed.
        return kAlreadyRegistered;
    }
    if (found != DB_NODATA)
        return Fail(error, "cannot read the clients", q.error());
    // Stays 0 in the client row when the request names no operating system.
    int64_t osId = 0;
    if (!request.osName.empty() && !OperatingSystemId(q, request.osName, &osId))
        return Fail(error, "cannot record the operating system", q.error());
    const std::string host = request.hostName.empty() ? request.name : request.hostName;
    if (q.Exec("INSERT INTO APP_Client (name, net_hostname, simOperatingSystemId, releaseId, "
               "displayName, status) VALUES (?, ?, ?, ?, ?, 0)",
               {DBValue::Text(request.name), DBValue::Text(host), DBValue::Int(osId),
                DBValue::Int(request.releaseId), DBValue::Text(request.name)}) != DB_SUCCESS)
        return Fail(error, "cannot register the client", q.error());
    // The insert hands back no id, so the row is read again by the exact name just written, on the
    // same transaction, which sees its own uncommitted row.
    if (q.Int("SELECT id FROM APP_Client WHERE name = ?", {DBValue::Text(request.name)}, &id) !=
        DB_SUCCESS)
        return Fail(error, "cannot read the new client back", q.error());
    if (request.binarySetId > 0 &&
        q.Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (?, "
               "'BinarySetID', ?)",
               {DBValue::Int(id), DBValue::Text(std::to_string(request.binarySetId))}) !=
            DB_SUCCESS)
        return Fail(error, "cannot record the binary set", q.error());
    // Stored under the plain property name, the one QDClient::getInstallDirectory reads for kind 1
    // and falls back to for other kinds.
    if (!request.installDirectory.empty() &&
        q.Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (?, ?, ?)",
               {DBValue::Int(id), DBValue::Text(platform::suite::kPropInstallDirectory),
                DBValue::Text(request.installDirectory)}) != DB_SUCCESS)
        return Fail(error, "cannot record the installation directory", q.error());
    if (const int rc = RecordPackages(tran, static_cast<int>(id), request, error); rc != DB_SUCCESS)
        return rc;
    if (tran.commitTran() != 0)
        return Fail(error, "cannot commit the registration", tran.getLastError());
    // For a new client the id is handed out only after the commit, so a caller never gets the id
    // of a registration that failed.
    if (clientId != nullptr)
        *clientId = static_cast<int>(id);
    return DB_SUCCESS;
}
