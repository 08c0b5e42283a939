// DBtable: construction, state, errors and the engine round trip.
#include "platform/db/table/DBtable.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "platform/db/DBLog.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/connection/DBtran.h"
#include "platform/db/schema/DBProcedureRegistry.h"

using namespace platform::db;

int DBtable::b_newDBBase = 1;
FXCriticalSection DBtable::DBCriticalSection;

// Storing tran does not register the statement: until addObject has succeeded, CheckReady refuses
// to run it. A null object name becomes an empty one.
DBtable::DBtable(const char* objectName, int option, DBtran* tran)
    : m_option2(option), m_objectName(objectName ? objectName : ""), m_tran(tran) {}

DBtable::~DBtable() {
    // Once the transaction is gone, m_tran still holds its old address, so m_tranGone has to be
    // tested before the pointer is used.
    if (m_tran != nullptr && m_registered && !m_tranGone)
        m_tran->removeObject(this);
    m_connObj.close();
}

void DBtable::bindRowStruct(std::span<const DBColumnDesc> columns, void* row, std::size_t rowSize) {
    std::string why;
    // With a null row the descriptors are not checked and why stays empty, which selects the "no
    // row struct" text. On failure the earlier binding stays in place, but m_bindError makes
    // CheckReady refuse until a later call binds without error.
    if (row == nullptr || !CheckRowBinding(columns, rowSize, &why)) {
        m_bindError = "the row binding of " + m_objectName +
                      " is invalid: " + (why.empty() ? std::string("no row struct") : why);
        DBLogError("DBtable::bindRowStruct", "%s", m_bindError.c_str());
        return;
    }
    m_bindError.clear();
    m_columns = columns;
    m_row = row;
    if (m_columnList.empty())
        m_columnList = JoinColumnNames(columns);
}

void DBtable::dataBindClearFirstTime() {
    m_connObj.close();
}

void DBtable::dataBindClear() {
    m_connObj.close();
    m_columns = {};
    m_row = nullptr;
}

void DBtable::setExtIndicatorArray(void* indicators) {
    if (b_newDBBase == 1)
        m_connObj.setExtIndicatorArray(indicators);
}

int DBtable::disconnectAll(bool) {
    DBConnectionPool::Instance().DisconnectAll();
    return DB_SUCCESS;
}

int DBtable::addObject(DBtran* tran) {
    if (tran == nullptr)
        return DB_ERROR;
    m_tran = tran;
    m_tranGone = false;
    return tran->addObject(this);
}

void DBtable::DetachFromTran() {
    // This flag is what stops later runs. m_tran is not reset, so nothing may follow that pointer
    // until addObject supplies a new transaction.
    m_tranGone = true;
    m_registered = false;
    m_connObj.close();
}

std::string DBtable::getErrorStr(int code) const {
    switch (code) {
        case DB_SUCCESS:
            return "Success";
        case DB_NODATA:
            return "No data found";
        case DB_MULTIROWS:
            return "More than one row matched the selection";
        default:
            break;
    }
    if (!m_lastError.empty())
        return m_lastError;
    return "Database error " + std::to_string(code);
}

int DBtable::Fail(const std::string& text) {
    m_lastError = text;
    DBLogError("DBtable", "%s on [%s] failed: %s", m_label.empty() ? "Statement" : m_label.c_str(),
               m_objectName.c_str(), text.c_str());
    return DB_ERROR;
}

void DBtable::ClearError() {
    m_lastError.clear();
}

bool DBtable::CheckReady() {
    // setWhere, setOrderBy and CallDBsprintfWrapper only record a bad text; it surfaces here, and
    // goes on doing so until the same call is made with a usable one.
    for (const std::string* e : {&m_whereError, &m_orderError, &m_valuesError}) {
        if (!e->empty())
            return Fail(*e), false;
    }
    if (!IsPlainIdentifier(m_objectName))
        return Fail("invalid database object name"), false;
    // Tested before registration because DetachFromTran also clears m_registered; in the other
    // order the caller would be told that the statement is not registered.
    if (m_tranGone)
        return Fail("the statement's transaction has already ended"), false;
    if (m_tran != nullptr && !m_registered) {
        return Fail("the statement is not registered with its transaction"), false;
    }
    if (!m_bindError.empty())
        return Fail(m_bindError), false;
    return true;
}

DBConnection* DBtable::Connection(DBConnectionLease& lease, std::string* err) {
    // The lease stays unused here, since the transaction supplies the connection. On the pooled
    // path the returned pointer is good only while the lease lives, so the caller has to own the
    // lease.
    if (m_tran != nullptr)
        return m_tran->connection(err);
    return lease.Acquire(err) ? lease.get() : nullptr;
}

// The purpose leads the error text, as in "selecting rows: " followed by the reason. The lease
// ends with this function, so the results must be in rows by then.
int DBtable::Execute(const std::string& purpose, const DBSqlText& sql, DBRows* rows,
                     long long* affected) {
    std::string err;
    DBConnectionLease lease;
    DBConnection* conn = Connection(lease, &err);
    if (conn == nullptr)
        return Fail(purpose + ": " + err);
    if (conn->Execute(sql, rows, affected, &err) != DB_SUCCESS)
        return Fail(purpose + ": " + err);
    return DB_SUCCESS;
}

int DBtable::ExecuteProcedure(DBRows* rows) {
    std::string err;
    DBConnectionLease lease;
    DBConnection* conn = Connection(lease, &err);
    if (conn == nullptr)
        return Fail("running the procedure: " + err);
    if (RunDBProcedure(m_objectName, CurrentInputs(), *conn, rows, &err) != DB_SUCCESS) {
        return Fail(err);
    }
    return DB_SUCCESS;
}
