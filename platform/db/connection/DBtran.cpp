/*
 * Runs transactions on one leased connection and keeps the list of statements tied to them. Both
 * kinds of start meet in Start, which leases the connection on first use and records the mode for
 * a later commit with restart. The connection stays leased between transactions and goes back to
 * the pool only in the destructor, after open work is rolled back and the statements are detached.
 */
#include "platform/db/connection/DBtran.h"

#include <algorithm>

#include "platform/db/DBLog.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/table/DBtable.h"

using namespace platform::db;

DBtran::DBtran(bool start) {
    if (start)
        startTran();
}

DBtran::~DBtran() {
    if (m_started)
        rollbackTran();
    for (DBtable* t : m_objects) t->DetachFromTran();
    m_objects.clear();
    if (m_conn)
        DBConnectionPool::Instance().Release(std::move(m_conn));
}

int DBtran::Fail(const std::string& what, const std::string& err) {
    m_lastError = what + ": " + err;
    DBLogError("DBtran", "%s", m_lastError.c_str());
    return DB_ERROR;
}

DBConnection* DBtran::connection(std::string* err) {
    if (!m_conn)
        m_conn = DBConnectionPool::Instance().Acquire(err);
    return m_conn.get();
}

DBEngine DBtran::engine() const {
    // Leases nothing: SQLite is the answer until a connection has been acquired.
    return m_conn ? m_conn->engine() : DBEngine::SQLite;
}

int DBtran::startTran() {
    return Start(false);
}

int DBtran::startReadTran() {
    return Start(true);
}

int DBtran::Start(bool readOnly) {
    std::string err;
    if (m_started)
        return Fail("starting a transaction", "the transaction is already started");
    DBConnection* conn = connection(&err);
    if (conn == nullptr)
        return Fail("starting a transaction", err);
    if (conn->BeginTransaction(readOnly, m_statementSavepoints, &err) != DB_SUCCESS)
        return Fail("starting a transaction", err);
    m_readOnly = readOnly;
    m_started = true;
    m_lastError.clear();
    return DB_SUCCESS;
}

void DBtran::setStatementSavepoints(bool on) {
    m_statementSavepoints = on;
    if (m_started && m_conn)
        m_conn->SetStatementSavepoints(on);
}

int DBtran::commitTran(bool restart) {
    std::string err;
    if (!m_started || !m_conn)
        return Fail("committing", "no transaction is started");
    // Cleared before the commit is tried, so after a failed commit the object counts as not
    // started: rollbackTran returns success without reaching the connection, and the check in
    // Start no longer refuses a new start.
    m_started = false;
    if (m_conn->Commit(&err) != DB_SUCCESS)
        return Fail("committing", err);
    return restart ? Start(m_readOnly) : DB_SUCCESS;
}

int DBtran::rollbackTran() {
    std::string err;
    if (!m_started || !m_conn)
        return DB_SUCCESS;
    m_started = false;
    if (m_conn->Rollback(&err) != DB_SUCCESS)
        return Fail("rolling back", err);
    return DB_SUCCESS;
}

int DBtran::addObject(DBtable* statement) noexcept {
    if (statement == nullptr)
        return DB_ERROR;
    try {
        if (std::find(m_objects.begin(), m_objects.end(), statement) == m_objects.end()) {
            m_objects.push_back(statement);
        }
    } catch (...) {
        return DB_ERROR;
    }
    // Set only once the statement is in the list, so one that could not be recorded keeps its
    // earlier state.
    statement->m_tran = this;
    statement->m_registered = true;
    statement->m_tranGone = false;
    return DB_SUCCESS;
}

void DBtran::removeObject(DBtable* statement) noexcept {
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), statement), m_objects.end());
}
