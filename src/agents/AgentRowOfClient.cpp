/*
 * Fetches one agent row through a database cursor and returns the fetch status unchanged; `row` is
 * written only on success, and DB_NODATA leaves `error` untouched.
 */
#include "src/agents/AgentRowOfClient.h"

#include "platform/db/DBFetch.h"
#include "platform/db/DBStatus.h"

int ReadAgentRowOfClient(int clientId, GetPatchUpdateAgentInfo_t& row, std::string& error) {
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(clientId, 1);
    int counter = 0;
    const int rc = getNextRow(&cursor, &counter, -1, 0);
    if (rc == platform::db::DB_SUCCESS)
        row = *cursor.CDBCursor::getDataPtr();
    else if (rc != platform::db::DB_NODATA)
        error = cursor.getErrorStr(rc);
    return rc;
}
