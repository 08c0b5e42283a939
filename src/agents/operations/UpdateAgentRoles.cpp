// A client's role as a remote software cache (its PatchUpdateAgentInfo row): ended, made active
// again or marked de-configured, and all remote caches marked invalid at once.
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/ComponentLookup.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/procedures/agents/GetClientsForUA.h"
#include "src/db/procedures/agents/SimSetHVRemoteCacheStatus.h"
#include "src/db/tables/APP_ComponentProp.h"
#include "src/db/tables/PatchMultiCache.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using platform::db::DB_NODATA;
using platform::db::DB_SUCCESS;
constexpr int kMoreThanOneRow = 1004;
constexpr int kCentralAgent = 0;  // an update-cache agent of 0: the central server's cache
// setPatchUAContent: delete the client's configuration.
constexpr int kDeleteContent = 3;
// SetPatchApplianceOSValidity: clear the client's appliance OS rows.
constexpr int kClearApplianceOSes = 2;
constexpr int kDeconfigured = 2;

// Steps 8 to 10 of the clean-up: what refers to the remote cache outside its agent row, changed
// whether or not the row could be read.
void ClearCacheRecords(int clientId, DBtran* tran, std::string& error) {
    PatchMultiCache rows(tran);
    rows.setWhere("ClientId = %d", clientId);
    const int rc = rows.rowDelete();
    if (rc == DB_SUCCESS || rc == DB_NODATA)
        error += "\nSuccessfully deleted entry for Client [" + std::to_string(clientId) +
                 "]from PatchMultiCache table\n";
    EVGui::PatchUAContentConfigs configs;
    EVGui::PatchUAContentConfig entry;
    entry.SetInt(EVGui::PatchUAContentConfig::kUAClientId, clientId);
    configs.AppendObject(EVGui::PatchUAContentConfigs::kConfigs, entry);
    if (setPatchUAContent(configs, kDeleteContent))
        error += "\nSuccessfully deleted entry for Client [" + std::to_string(clientId) +
                 "]from PatchUAContentConfig table\n";
    if (QDUpdateAgent::SetPatchApplianceOSValidity(clientId, kClearApplianceOSes,
                                                   UpdatePatches::QDApplianceOSInfoList()))
        error += "Successfully cleared PatchApplianceOS details for client [" +
                 std::to_string(clientId) + "]\n";
    else
        error += "Failed to clear PatchApplianceOS for client [" + std::to_string(clientId) + "]\n";
}

// setUAAsActive and setUAAsUnInstalled: one update of isDeleted on the client's row, in the
// caller's transaction or in one of their own.
int SetDeletedFlag(uint64_t clientId, DBtran* callerTran, std::string& error, const char* where,
                   int value, const char* failure, bool endTranFirst) {
    std::unique_ptr<DBtran> own;
    DBtran* tran = callerTran;
    if (tran == nullptr) {
        own = std::make_unique<DBtran>(false);
        if (own->startTran() != 0) {
            error = failure + own->getLastError();
            return 0;
        }
        tran = own.get();
    }
    int result = 1;
    auto table = std::make_unique<PatchUpdateAgentInfo>(tran);
    table->setWhere(where, static_cast<int>(clientId));
    // No row: nothing to do. A row that cannot be read is a failure, not "nothing to do": the
    // caller would otherwise take a registration that was never changed for a changed one.
    const int read = getOneRow(table.get(), false, -1, 0);
    if (read == DB_SUCCESS) {
        const int rc = table->rowUpdate("isDeleted = %d", value);
        if (rc != DB_SUCCESS && rc != DB_NODATA) {
            error = failure + table->getErrorStr(rc);
            result = 0;
        }
    } else if (read != DB_NODATA) {
        error = failure + table->getErrorStr(read);
        result = 0;
    }
    auto endTran = [&] {
        if (!own)
            return;
        if (result == 1)
            own->commitTran();
        else
            own->rollbackTran();
    };
    if (endTranFirst) {
        endTran();
        table.reset();
    } else {
        table.reset();
        endTran();
    }
    return result;
}

}  // namespace

int cleanupUAInfo(uint64_t clientId64, DBtran* tran, std::string& error) {
    const int clientId = static_cast<int>(clientId64);
    PatchUpdateAgentInfo agentRow(tran);
    agentRow.setWhere("clientId = %d", clientId);
    const int read = getOneRow(&agentRow, false, -1, 0);
    if (read == kMoreThanOneRow) {
        // Which row would be the cache is unknown: the agent rows, the clients and the groups
        // stay, and the caller is told that the role was not removed. What refers to the client
        // as a cache outside those rows goes, as the caller asked.
        error =
            "Found more than one record for UA in PatchUpdateAgentInfo table. Was expecting 0 "
            "or 1";
        ClearCacheRecords(clientId, tran, error);
        return -1;
    }
    if (read == DB_NODATA) {
        error.clear();
        error += "Client is not configured to have a software cache";
        return 0;
    }
    if (read != DB_SUCCESS) {
        error.clear();
        error = "DB Query returned unknown value";
        return -1;
    }
    const int rowId = agentRow.getDataPtr()->id;

    int agentId = 0;
    {
        GetPatchUpdateAgentInfo cursor(tran);
        cursor.setValues(clientId, 1);
        int counter = 0;
        if (getNextRow(&cursor, &counter, -1, 0) == DB_SUCCESS)
            agentId = cursor.getDataPtr()->id;
    }
    std::vector<int> clients;
    {
        GetClientsForUA users(tran);
        users.setValues(agentId);
        int counter = 0;
        while (getNextRow(&users, &counter, -1, 0) == DB_SUCCESS)
            clients.push_back(users.getDataPtr()->oclientId);
    }
    for (const int user : clients) {
        if (ClientProperties(user, tran).setUpdateCacheAgentId(kCentralAgent, tran) == 0) {
            error += "\nReassociated update cache agent of client " + std::to_string(user) +
                     " with Havrel\n";
        } else {
            error += "Failed to set update cache agent of client " + std::to_string(user) +
                     " with Havrel\n";
            return -1;
        }
    }
    std::vector<int> groups;
    {
        APP_ComponentProp props(nullptr);
        props.setWhere("componentType=%d AND propertyTypeId =%d AND longVal =%d",
                       ClientGroupUpdateAgent::kClientGroupComponent,
                       ClientGroupUpdateAgent::kUpdateAgentProperty, agentId);
        int counter = 0;
        while (getNextRow(&props, &counter, -1, 0) == DB_SUCCESS)
            groups.push_back(props.getDataPtr()->componentId);
    }
    for (const int group : groups) {
        const std::string text =
            "client group's[ " + std::to_string(group) + " property type[UPDATE AGENT ID] to 0\n";
        if (ClientGroupUpdateAgent(static_cast<unsigned long>(group))
                .setClientGroupUA(kCentralAgent, nullptr) == 0) {
            error += "\nUpdated " + text;
        } else {
            error.clear();
            error += "Failed to update " + text;
            return -1;
        }
    }
    PatchUpdateAgentInfo doomed(tran);
    doomed.setWhere("id = %d", rowId);
    const int deleted = doomed.rowDelete();
    if (deleted != DB_SUCCESS) {
        error += "Error: Could not delete entry for client from PatchUpdateAgentInfo table:" +
                 doomed.getErrorStr(deleted);
        return -1;
    }
    error += "Successfully deleted entry from PatchUpdateAgentInfo\n";
    ClearCacheRecords(clientId, tran, error);
    return 0;
}

int setUAAsActive(uint64_t clientId, DBtran* tran, std::string& error) {
    return SetDeletedFlag(clientId, tran, error, "clientId = %d ", 0,
                          "Failed to set deleted and sync flags. Error:", true);
}

int setUAAsUnInstalled(uint64_t clientId, DBtran* tran, std::string& error) {
    return SetDeletedFlag(clientId, tran, error, "clientId = %d", kDeconfigured,
                          "Failed to set software cache agent to de-configured. Error: ", false);
}

int CQDPatchesUpdateDBServer::InvalidateAllRemoteCache() {
    static const char* const kFn = "InvalidateAllRemoteCache";
    const long job = static_cast<long>(m_jobId);
    SimSetHVRemoteCacheStatus statement(nullptr);
    statement.setValues(1, 0, 0);
    const int rc = getOneRow(&statement, false, -1, 0);
    if (rc != DB_SUCCESS) {
        m_log.DebugLvl(kFn, 0, job, "Failed to invalidate all RCs with error [%d:%s]", rc,
                       statement.getErrorStr(rc).c_str());
        return rc;
    }
    const auto* row = statement.getDataPtr();
    if (row == nullptr)
        m_log.DebugLvl(kFn, 0, job,
                       "Empty data pointer retrieved. Remote cache status are not updated.");
    else
        m_log.DebugLvl(kFn, 10, job, "[%d] rows got updated", row->nRowsUpdated);
    return rc;
}
