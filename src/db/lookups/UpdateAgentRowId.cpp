/*
 * Both lookups fetch at most one row through the same cursor class and differ in the values they
 * bind: (0, client id) for the row id alone, (client id, 1) for the whole row.
 */
#include "src/db/lookups/UpdateAgentRowId.h"

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"

bool GetUpdateAgentRowIdOfClient(int clientId, int& agentRowId) {
    static const char* const kFn = "[GetUpdateAgentRowIdOfClient]";
    EvDebug log;
    // Values (0, client id): the client's row unless it is de-configured or the central server's.
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(0, clientId);
    int counter = 0;
    const int rc = getNextRow(&cursor, &counter, -1, 0);
    // A missing row is an ordinary answer, so it is logged at level 2 and not as a failure; the
    // caller gets false in both cases.
    if (rc == platform::db::DB_NODATA) {
        log.DebugLvl(kFn, 2, "Client [%d] holds no remote cache", clientId);
        return false;
    }
    if (rc != platform::db::DB_SUCCESS) {
        log.Debug(kFn, "Failed to read the remote cache row of client [%d]. Error [%s]", clientId,
                  cursor.getErrorStr(rc).c_str());
        return false;
    }
    // Only the id is read: the row's password is not revealed.
    agentRowId = cursor.CDBCursor::getDataPtr()->id;
    return true;
}

int ReadAgentRowOfClient(int clientId, GetPatchUpdateAgentInfo_t& row, std::string& error) {
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(clientId, 1);
    int counter = 0;
    const int rc = getNextRow(&cursor, &counter, -1, 0);
    // On DB_NODATA both `row` and `error` keep what the caller passed in.
    if (rc == platform::db::DB_SUCCESS)
        row = *cursor.CDBCursor::getDataPtr();
    else if (rc != platform::db::DB_NODATA)
        error = cursor.getErrorStr(rc);
    return rc;
}
