/*
 * Runs SQL statements and stored procedures for a service and reduces their outcome to a status,
 * rows or a single value. Statements go through Run, procedures through Procedure; both take their
 * connection from Connection and leave the text of a failure in m_error, which error() hands out.
 */
#include "platform/suite/SuiteQuery.h"

#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/log/EvDebug.h"

using namespace platform::db;

namespace platform::suite {

// With a transaction the lease stays unused. Without one the returned pointer comes from the
// lease, so the caller must keep the lease alive while it uses the connection.
DBConnection* SuiteQuery::Connection(DBConnectionLease& lease) {
    if (m_tran != nullptr)
        return m_tran->connection(&m_error);
    return lease.Acquire(&m_error) ? lease.get() : nullptr;
}

int SuiteQuery::Run(const std::string& sql, const std::vector<DBValue>& params, DBRows* rows,
                    long long* affected) {
    DBConnectionLease lease;
    DBConnection* conn = Connection(lease);
    if (conn == nullptr || conn->Execute(sql, params, rows, &m_error, affected) != DB_SUCCESS) {
        EvDebug().Debug(m_function, "Database request failed. Error [%s]", m_error.c_str());
        return DB_ERROR;
    }
    return DB_SUCCESS;
}

int SuiteQuery::Procedure(const std::string& name, const std::vector<DBValue>& inputs,
                          DBRows* rows) {
    DBConnectionLease lease;
    DBConnection* conn = Connection(lease);
    if (conn == nullptr || RunDBProcedure(name, inputs, *conn, rows, &m_error) != DB_SUCCESS) {
        EvDebug().Debug(m_function, "Stored procedure [%s] failed. Error [%s]", name.c_str(),
                        m_error.c_str());
        return DB_ERROR;
    }
    return DB_SUCCESS;
}

int SuiteQuery::Exec(const std::string& sql, const std::vector<DBValue>& params,
                     long long* affected) {
    return Run(sql, params, nullptr, affected);
}

int SuiteQuery::Rows(const std::string& sql, const std::vector<DBValue>& params, DBRows* rows) {
    return Run(sql, params, rows, nullptr);
}

int SuiteQuery::Int(const std::string& sql, const std::vector<DBValue>& params, int64_t* value) {
    DBRows rows;
    if (Rows(sql, params, &rows) != DB_SUCCESS)
        return DB_ERROR;
    // An aggregate such as MAX over no rows yields one row holding NULL, so that is tested as well
    // as the empty result; `value` stays untouched in both cases.
    if (rows.empty() || rows[0].empty() || rows[0][0].isNull())
        return DB_NODATA;
    if (!rows[0][0].toInt(value)) {
        // Run saw the statement succeed and logged nothing, so this failure sets and logs its own
        // reason.
        m_error = "the database holds a value that is not a number";
        EvDebug().Debug(m_function, "%s", m_error.c_str());
        return DB_ERROR;
    }
    return DB_SUCCESS;
}

int SuiteQuery::Text(const std::string& sql, const std::vector<DBValue>& params,
                     std::string* value) {
    DBRows rows;
    if (Rows(sql, params, &rows) != DB_SUCCESS)
        return DB_ERROR;
    if (rows.empty() || rows[0].empty() || rows[0][0].isNull())
        return DB_NODATA;
    *value = rows[0][0].toText();
    return DB_SUCCESS;
}

}  // namespace platform::suite
