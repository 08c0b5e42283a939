// The two validity flags of the central server's software cache, kept in its own update-agent
// row (client 2): whether the database's picture of the cache's updates (inSyncWithHV) and of its
// install-media packages (packageStatus) can be trusted.
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// The central server's client id.
using platform::base::kCentralServerClientId;

// SYNC_HOTFIXES_ONLY matches neither this test nor the package one, so SyncCacheAndDB turns it
// into SYNC_UPDATES before it stores a flag.
bool WritesUpdateFlag(SyncUpMode mode) {
    return mode == SYNC_UPDATES || mode == SYNC_UPDATES_AND_PACKAGES;
}
bool WritesPackageFlag(SyncUpMode mode) {
    return mode == SYNC_PACKAGES || mode == SYNC_UPDATES_AND_PACKAGES;
}

}  // namespace

// Reads the row first and lets the result choose the write: DB_NODATA leads to an insert,
// DB_SUCCESS to an update of just the columns the mode covers. With SYNC_PACKAGES and valid =
// false an existing row gets packageStatus=0 and keeps its inSyncWithHV. The mode must cover at
// least one flag; otherwise an existing row stays as it is and the call still returns true.
bool CQDPatchesUpdateDBServer::SetCacheValidity(SyncUpMode mode, bool valid) {
    static const char* const kFunction = "[SetCacheValidity]";
    const long job = static_cast<long>(m_jobId);
    PatchUpdateAgentInfo table(nullptr);
    table.setWhere(" ClientId =%d", kCentralServerClientId);
    int counter = 0;
    const int rc = getNextRow(&table, &counter, -1, 0);
    // DB_NODATA is an expected answer here, the sign that the row has yet to be made. Any other
    // code ends the call before something is written.
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA) {
        m_log.DebugLvl(kFunction, 0, job,
                       "OpenCursor for PatchUpdateAgentInfo failed for ClientId [%d],  Error [%s]",
                       kCentralServerClientId, table.getErrorStr(rc).c_str());
        return false;
    }
    const int value = valid ? 1 : 0;
    if (rc == platform::db::DB_NODATA) {
        // The buffer is reset before the insert so that nothing the fetch left in it gets stored;
        // a flag outside the mode goes in with the fresh struct's value.
        PatchUpdateAgentInfo_t* row = table.getDataPtr();
        *row = PatchUpdateAgentInfo_t();
        if (WritesUpdateFlag(mode))
            row->inSyncWithHV = value;
        if (WritesPackageFlag(mode))
            row->packageStatus = value;
        row->clientId = kCentralServerClientId;
        const int insert = table.rowInsert(false);
        if (insert != platform::db::DB_SUCCESS) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to insert row into PatchUpdateAgentInfo failed for ClientId "
                           "[%d],  Error [%s]",
                           kCentralServerClientId, table.getErrorStr(insert).c_str());
            return false;
        }
    } else {
        // Starts as success because a mode that matches none of the branches runs no statement.
        int update = platform::db::DB_SUCCESS;
        if (mode == SYNC_UPDATES_AND_PACKAGES)
            update = table.rowUpdate("inSyncWithHV=%d, packageStatus=%d", value, value);
        else if (mode == SYNC_UPDATES)
            update = table.rowUpdate("inSyncWithHV=%d", value);
        else if (mode == SYNC_PACKAGES)
            update = table.rowUpdate("packageStatus=%d", value);
        // A flag that could not be written must not pass for written: the caller would take an
        // out-of-date picture for valid (or a fresh one for invalid).
        if (update != platform::db::DB_SUCCESS && update != platform::db::DB_NODATA) {
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to update PatchUpdateAgentInfo for ClientId [%d],  Error [%s]",
                           kCentralServerClientId, table.getErrorStr(update).c_str());
            return false;
        }
    }
    m_log.DebugLvl(kFunction, 1, job, "inSyncWithHV = [%s]  syncupMode = [%s]",
                   valid ? "true" : "false", getSyncupModeStr(mode));
    return true;
}

// Looks up the row of the physical machine's own client, not the fixed id that SetCacheValidity
// writes to, and judges packageStatus alone. The return value tells whether a status could be read
// and `valid` what it was, so callers need both: false with `valid` false means unknown, true with
// `valid` false means a row was read and is not marked valid.
bool CQDPatchesUpdateDBServer::getRegularCacheStatus(bool& valid) {
    static const char* const kFunction = "getRegularCacheStatus";
    EvDebug log;
    // Set before the first check so that each early return leaves a definite false behind.
    valid = false;
    const std::string machine = QDPlatformInfo::getPhysicalMachine();
    if (machine.empty()) {
        log.DebugLvl(kFunction, 0, "Physical client name for local HV is empty");
        return false;
    }
    QDClient client(machine.c_str(), false);
    if (!client.exists()) {
        log.DebugLvl(kFunction, 0,
                     "Failed to get client Id of local HV name [%s] with error [%d:%s]",
                     machine.c_str(), platform::db::DB_NODATA, "no such client");
        return false;
    }
    PatchUpdateAgentInfo table(nullptr);
    table.setWhere(" ClientId = %d", client.getClientId());
    int counter = 0;
    const int rc = getNextRow(&table, &counter, -1, 0);
    // Unlike in SetCacheValidity, a missing row is a failure here: there is no status to report,
    // and none is created.
    if (rc == platform::db::DB_NODATA) {
        log.DebugLvl(kFunction, 0, "Failed to get data on cache status");
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kFunction, 0, "Failed to get cache status with error [%d:%s]", rc,
                     table.getErrorStr(rc).c_str());
        return false;
    }
    // Exactly 1 counts as valid, the value SetCacheValidity stores for true; 0 or another number
    // gives false, with the call still succeeding.
    valid = table.getDataPtr()->packageStatus == 1;
    return true;
}
