/*
 * Reads and writes client properties as text rows keyed by client id and property name. The
 * integer reader is built on the text reader and adds only the parsing, so both report a missing
 * property alike. The caller's function name is handed down to the query object and the log, so
 * that messages name the service that asked.
 */
#include "platform/suite/clients/ClientPropertyStore.h"

#include <ctime>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/SuiteQuery.h"

using namespace platform::db;

namespace platform::suite {

int GetClientProperty(const char* function, int clientId, const char* name, std::string* value,
                      DBtran* tran) {
    SuiteQuery q(function, tran);
    return q.Text("SELECT attrVal FROM APP_ClientProp WHERE clientId = ? AND attrName = ?",
                  {DBValue::Int(clientId), DBValue::Text(name)}, value);
}

int GetClientPropertyInt(const char* function, int clientId, const char* name, int64_t* value,
                         DBtran* tran) {
    std::string text;
    const int rc = GetClientProperty(function, clientId, name, &text, tran);
    if (rc != DB_SUCCESS)
        return rc;
    // A stored text that is not a number counts as DB_ERROR, not DB_NODATA, so callers that
    // replace a missing value by a default do not hide a bad one.
    if (!ParseInt64(text, value)) {
        EvDebug().Debug(function, "Property [%s] of client [%d] is not a number", name, clientId);
        return DB_ERROR;
    }
    return DB_SUCCESS;
}

int SetClientProperty(const char* function, int clientId, const char* name,
                      const std::string& value, DBtran* tran) {
    SuiteQuery q(function, tran);
    // One statement covers insert and replace. The conflict clause needs a unique key on
    // (clientId, attrName); on a conflict the value and the time are both overwritten.
    return q.Exec(
        "INSERT INTO APP_ClientProp (clientId, attrName, attrVal, modified) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (clientId, attrName) DO UPDATE SET attrVal = excluded.attrVal, "
        "modified = excluded.modified",
        {DBValue::Int(clientId), DBValue::Text(name), DBValue::Text(value),
         DBValue::Int(static_cast<int64_t>(std::time(nullptr)))});
}

}  // namespace platform::suite
