/*
 * Resolves a client name to its remote cache in two steps: first the client record, then the agent
 * row found through the client's id. The result is assembled in a local object and handed over at
 * the end, so a nonzero return leaves the caller's target unchanged.
 */
#include "src/db/lookups/RemoteCacheTarget.h"

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"

int FindRemoteCacheOfClient(const std::string& clientName, RemoteCacheTarget& target,
                            std::string& error) {
    const QDClient client(clientName.c_str(), false);
    if (!client.exists()) {
        error = "no client named '" + clientName + "'";
        return 1;
    }
    // Values (client id, 1): the client's own agent row.
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(client.getClientId(), 1);
    int counter = 0;
    const int rc = getNextRow(&cursor, &counter, -1, 0);
    // Tested before the general failure check, because a client without a cache is an ordinary
    // answer (1) and not a database error.
    if (rc == platform::db::DB_NODATA) {
        error = "client '" + clientName + "' holds no remote cache (see 'upd-host agent add')";
        return 1;
    }
    if (rc != platform::db::DB_SUCCESS) {
        error = "cannot read the update agents: " + cursor.getErrorStr(rc);
        return platform::db::DB_ERROR;
    }
    // The stored row as it is: its password stays in the stored form and is not copied.
    const GetPatchUpdateAgentInfo_t* row = cursor.CDBCursor::getDataPtr();
    RemoteCacheTarget found;
    found.agentId = row->id;
    found.clientId = row->clientId;
    found.enabled = row->isEnabled != 0;
    found.cachePath = row->cachePath;
    client.getName(found.clientName);
    client.getReleaseId(found.releaseId);
    // The host name is required: without it the lookup fails even though the agent row was found.
    if (client.getNetworkHostnameMangled(found.mangledHost) != 0) {
        error = "client '" + clientName + "' has no network host name";
        return 1;
    }
    target = std::move(found);
    return 0;
}
