/*
 * Keeps the update agent of a client group as a property row of APP_ComponentProp, found by
 * component type, group id and property type. The getter and the setter use the same three-part
 * key, so a change to it has to be made in both.
 */
#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ComponentLookup.h"

using namespace platform::db;
using platform::suite::SuiteQuery;

int ClientGroupUpdateAgent::getClientGroupUA(int& agentId, DBtran* tran) const {
    SuiteQuery q("ClientGroupUpdateAgent::getClientGroupUA", tran);
    int64_t v = 0;
    const int rc = q.Int(
        "SELECT longVal FROM APP_ComponentProp WHERE componentType = ? AND componentId = ? AND "
        "propertyTypeId = ? ORDER BY id DESC LIMIT 1",
        {DBValue::Int(kClientGroupComponent), DBValue::Int(static_cast<int64_t>(m_groupId)),
         DBValue::Int(kUpdateAgentProperty)},
        &v);
    // On an error agentId keeps its old value; a group without a row is no failure and reads as
    // agent 0.
    if (rc == DB_ERROR)
        return rc;
    agentId = rc == DB_SUCCESS ? static_cast<int>(v) : 0;
    return DB_SUCCESS;
}

int ClientGroupUpdateAgent::setClientGroupUA(int agentId, DBtran* tran) const {
    SuiteQuery q("ClientGroupUpdateAgent::setClientGroupUA", tran);
    const std::vector<DBValue> key = {DBValue::Int(kClientGroupComponent),
                                      DBValue::Int(static_cast<int64_t>(m_groupId)),
                                      DBValue::Int(kUpdateAgentProperty)};
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    long long changed = 0;
    // The row count of this update decides whether an insert is needed. It changes every row with
    // the key, so the row the getter picks (the highest id) carries the new value even if there
    // are several.
    if (q.Exec("UPDATE APP_ComponentProp SET longVal = ?, modified = ? WHERE componentType = ? AND "
               "componentId = ? AND propertyTypeId = ?",
               {DBValue::Int(agentId), DBValue::Int(now), key[0], key[1], key[2]},
               &changed) != DB_SUCCESS) {
        return DB_ERROR;
    }
    if (changed > 0)
        return DB_SUCCESS;
    return q.Exec(
        "INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, "
        "longVal, created, modified) VALUES (?, ?, ?, 1, ?, ?, ?)",
        {key[0], key[1], key[2], DBValue::Int(agentId), DBValue::Int(now), DBValue::Int(now)});
}
