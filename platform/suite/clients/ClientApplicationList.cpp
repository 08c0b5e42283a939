/*
 * Joins the group's association rows to the client table and appends the result to two parallel
 * lists, where the same position in each belongs to one client.
 */
#include "platform/suite/clients/ClientApplicationList.h"

#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;

int ClientApplicationList::getClientList(std::vector<int>& ids, std::vector<std::string>& names,
                                         int, int groupId, DBtran* tran, int) {
    platform::suite::SuiteQuery q("ClientApplicationList::getClientList", tran);
    DBRows rows;
    if (q.Rows("SELECT C.id, C.name FROM APP_ClientGroupAssoc A JOIN APP_Client C ON C.id = "
               "A.clientId WHERE A.clientGroupId = ? ORDER BY C.id",
               {DBValue::Int(groupId)}, &rows) != DB_SUCCESS) {
        return DB_ERROR;
    }
    for (const auto& r : rows) {
        int64_t id = 0;
        // A row whose id does not read as a number is skipped before either list grows, so ids and
        // names stay in step.
        if (!r[0].toInt(&id))
            continue;
        ids.push_back(static_cast<int>(id));
        names.push_back(r[1].toText());
    }
    return DB_SUCCESS;
}
