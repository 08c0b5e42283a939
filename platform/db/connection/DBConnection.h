// One open connection to the database, over SOCI. Statements run with bound parameters only;
// results come back whole as rows of `DBValue`.
//
// SQLite: WAL journal, a busy time-out, one writer at a time (a transaction takes the write lock
// when it begins). A thread that holds an open write transaction on one connection and then
// writes through another connection to the same file would wait for itself; such a statement
// fails at once with a clear error instead.
// PostgreSQL: inside a transaction every statement runs under a savepoint, so a failed statement
// is undone alone and the transaction stays usable, as callers of the library expect. The
// savepoint for the next statement is sent ahead when a statement succeeds and its answer read
// when the connection is used again: no round trip is waited for it alone. A
// transaction whose caller never goes on after a failed statement may do without them
// (SetStatementSavepoints): a failure then spoils the transaction, which can only be rolled back,
// and its commit fails.
// Statements are kept prepared per connection (DBStatementCache.h).
//
// A connection is used by one thread at a time (it lives in a DBtran or is leased from the pool
// for one statement).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/statement/DBStatementText.h"
#include "platform/db/statement/DBValue.h"

namespace soci {
class session;
}
struct pg_conn;

namespace platform::db {

class DBStatementCache;

// The host program opens its own connections (init, the database check): the members it calls are
// exported one by one (platform/base/Export.h), the private ones stay inside the library.
class DBConnection {
  public:
    // Opens and prepares a connection; null (and `err`) when that fails.
    UPD_EXPORT static std::unique_ptr<DBConnection> Open(const DBConnectInfo& info,
                                                         std::string* err);
    UPD_EXPORT ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    DBEngine engine() const { return m_info.engine; }
    const DBConnectInfo& info() const { return m_info; }

    // Runs one statement. `rows` receives the result rows when given; `affected` the number of
    // rows an insert, update or delete changed. Returns DB_SUCCESS or DB_ERROR (with `err`).
    UPD_EXPORT int Execute(const DBSqlText& sql, DBRows* rows, long long* affected,
                           std::string* err);
    // The same with the parameters given apart.
    UPD_EXPORT int Execute(const std::string& sql, const std::vector<DBValue>& params, DBRows* rows,
                           std::string* err, long long* affected = nullptr);

    // Transactions: one at a time per connection. Begin takes the write lock on SQLite.
    UPD_EXPORT int Begin(std::string* err);
    // A transaction that only reads: one consistent view of the database, without the write lock
    // (and the process's writer turn) on SQLite. A statement that would write fails in it. On
    // PostgreSQL at read committed, where each statement of a transaction takes a snapshot of its
    // own, the statements run each on its own (no begin, commit or savepoints on the server) until
    // a savepoint of the caller's needs the transaction there.
    UPD_EXPORT int BeginRead(std::string* err);
    // Either kind, saying at once whether a failed statement is undone alone (as
    // SetStatementSavepoints says later): on PostgreSQL the first statement's savepoint is then set
    // in the begin's own exchange.
    int BeginTransaction(bool readOnly, bool statementSavepoints, std::string* err);
    UPD_EXPORT int Commit(std::string* err);
    UPD_EXPORT int Rollback(std::string* err);
    bool inTransaction() const { return m_inTransaction; }
    // Whether a failed statement of the open transaction is undone alone (the default, set again
    // by every Begin; on PostgreSQL each statement runs under a savepoint for it). Off: the first
    // failure spoils the transaction on either engine, later statements and the commit fail; on
    // PostgreSQL no savepoint is set for a statement.
    void SetStatementSavepoints(bool on);

    // Whether a failure left the connection unusable (it is then closed, never pooled again).
    bool broken() const { return m_broken; }

    // When `explicitId` was stored in an identity column on PostgreSQL, moves the column's
    // sequence past the largest id so that the engine's next number is free.
    UPD_EXPORT int SyncIdentity(const std::string& table, const std::string& column,
                                std::string* err);

    // Statements this connection ran (for tests and measurements).
    long long statementCount() const { return m_statements; }
    // Statements this connection had to prepare (the others ran prepared ones again).
    long long prepareCount() const { return m_prepares; }

  private:
    explicit DBConnection(const DBConnectInfo& info);
    // Opens the session on `file` (the SQLite file or URI to open; PostgreSQL uses its target)
    // and prepares it.
    int Connect(const std::string& file, std::string* err);
    int Prepare(std::string* err);
    int Raw(const std::string& sql, std::string* err);
    // A statement's text and values, held by reference while it runs.
    struct DBStatementParts {
        const std::string& text;
        const std::vector<DBValue>& params;
    };
    int Run(const DBStatementParts& sql, DBRows* rows, long long* affected, std::string* err);
    int RunUnderSavepoint(const DBStatementParts& sql, DBRows* rows, long long* affected,
                          std::string* err);
    int RunTransactionControl(const DBStatementParts& sql, const std::string& word, DBRows* rows,
                              long long* affected, std::string* err);
    int OpenReadTransaction(std::string* err);
    pg_conn* Libpq() const;
    void SendAhead(const std::string& sql);
    void FollowSavepoints(const std::string& kind, const std::string& name);
    int ReadAhead(std::string* err);
    // The text with its placeholders numbered for the engine; false (and `err`) when the marks
    // and the values do not pair up.
    static bool Numbered(const DBStatementParts& sql, std::string* numbered, std::string* err);
    int RunOnce(const std::string& numbered, const std::vector<DBValue>& params, DBRows* rows,
                long long* affected);
    bool WouldWaitOnOwnWriter(std::string* err) const;
    void ClaimWriter();
    void ReleaseWriter();
    bool EnterWriterTurn(std::string* err);
    void LeaveWriterTurn();
    void CheckAlive();

    DBConnectInfo m_info;
    std::unique_ptr<soci::session> m_session;
    bool m_inTransaction = false;
    bool m_readOnlyTransaction = false;
    bool m_statementSavepoints = true;
    bool m_spoilt = false;  // a statement failed in a transaction without savepoints
    // PostgreSQL, in a transaction with savepoints: the savepoint "upd_stmt" is set (or on its
    // way, m_sentAhead) after the last statement, ready for the next one to run under.
    bool m_savepointReady = false;
    // PostgreSQL: an exchange was sent whose answer is not read yet (SendAhead).
    bool m_sentAhead = false;
    std::string m_sentAheadError;  // why it could not even be sent
    // PostgreSQL: the caller's savepoints open in this transaction (names as the server folds
    // them), as far as known; the savepoint names the server has taken on this connection.
    std::vector<std::string> m_openSavepoints;
    std::set<std::string> m_namesSet;
    // PostgreSQL: transactions give each statement a snapshot of its own (read committed).
    bool m_readCommitted = false;
    // PostgreSQL: the open read transaction is not begun on the server; its statements run each
    // on its own, which sees the same as in a read committed transaction.
    bool m_readsAlone = false;
    bool m_broken = false;
    bool m_holdsWriterTurn = false;  // SQLite: this connection is the process's writer now
    std::string m_identity;          // the database file, for the writer turn
    long long m_statements = 0;
    long long m_prepares = 0;
    // Declared after the session: its statements go first.
    std::unique_ptr<DBStatementCache> m_prepared;
};

}  // namespace platform::db
