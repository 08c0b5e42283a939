// A database transaction on one connection of its own. Statements registered with it
// (`addObject`) run on that connection; what was not committed when the object is destroyed is
// rolled back. Before `startTran` (or after a commit without restart) its statements run on the
// same connection in autocommit mode.
//
// Not thread-safe: a transaction and its statements are used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection/DBConnectInfo.h"

class DBtable;

namespace platform::db {
class DBConnection;
}

class DBtran {
  public:
    // `start`: begin the transaction at once (callers in the library pass false and call
    // startTran themselves).
    explicit DBtran(bool start = false);
    ~DBtran();
    DBtran(const DBtran&) = delete;
    DBtran& operator=(const DBtran&) = delete;

    // 0 on success, 1000 on failure (the reason: getLastError). Starting a started transaction
    // fails.
    int startTran();
    // Starts a transaction that only reads: one consistent view, without the write lock SQLite
    // gives a transaction (which one writer at a time holds). Its statements may not write.
    // A commit with restart starts the same kind again.
    int startReadTran();
    // Commits; with `restart` a new transaction begins at once.
    int commitTran(bool restart = false);
    int rollbackTran();

    // Registers a statement: it will run on this transaction's connection. Never throws; 0 on
    // success, 1000 when the statement could not be recorded.
    int addObject(DBtable* statement) noexcept;
    // Forgets a statement (its destructor calls this).
    void removeObject(DBtable* statement) noexcept;

    // False when the caller never goes on after a failed statement of this transaction (it rolls
    // the whole back): the first failure then spoils the transaction, later statements and the
    // commit fail, and on PostgreSQL no statement needs a savepoint of its own (one exchange with
    // the server each, sent ahead). True (the default) undoes a failed statement alone. Applies
    // from the next start on and to a started transaction.
    void setStatementSavepoints(bool on);

    bool isStarted() const { return m_started; }
    const std::string& getLastError() const { return m_lastError; }
    platform::db::DBEngine engine() const;

    // The connection of this transaction, opened on first use; null (and `err`) when it cannot
    // be opened.
    platform::db::DBConnection* connection(std::string* err);

  private:
    int Fail(const std::string& what, const std::string& err);
    int Start(bool readOnly);

    std::unique_ptr<platform::db::DBConnection> m_conn;
    bool m_started = false;
    bool m_readOnly = false;
    bool m_statementSavepoints = true;
    std::vector<DBtable*> m_objects;
    std::string m_lastError;
};
