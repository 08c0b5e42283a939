#include "platform/db/connection/DBConnection.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBWriterRegistry.h"
#include "platform/db/schema/DBObjectDesc.h"
#include "platform/db/statement/DBRowReader.h"
#include "platform/db/statement/DBStatementCache.h"

namespace platform::db {
namespace {

// SQLite waits this long for another writer before it gives up.
constexpr int kBusyTimeoutMs = 30000;
// Prepared statements kept per connection: more than the distinct texts of any one task.
constexpr std::size_t kPreparedStatementsKept = 256;
// Savepoint names a connection remembers as taken by the server (the library uses one).
constexpr std::size_t kSavepointNamesKept = 16;

// SOCI appends the statement and its parameter values to its messages; values may be secrets, so
// only the engine's own text is kept.
std::string EngineMessage(const std::exception& e) {
    std::string text = e.what();
    std::size_t cut = std::string::npos;
    for (const char* tail : {" while executing", " while preparing", " while fetching",
                             " while describing", " with :"}) {
        cut = std::min(cut, text.find(tail));
    }
    if (cut != std::string::npos)
        text.resize(cut);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// A percent-encoded part of a connection URI, decoded; false for a '%' not followed by two hex
// digits.
bool PercentDecode(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

using Keywords = std::vector<std::pair<std::string, std::string>>;

// libpq's keyword=value form, as libpq reads it: blanks around '=', a value in single quotes
// (with \' and \\ inside) or up to the next blank (a backslash taking the next character).
bool ParseKeywords(const std::string& text, Keywords* out, std::string* err) {
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    for (blanks(); i < text.size(); blanks()) {
        std::string key;
        while (i < text.size() && text[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[i])))
            key += text[i++];
        blanks();
        if (i >= text.size() || text[i] != '=') {
            *err = "the database connection string has \"" + key + "\" without \"=\"";
            return false;
        }
        ++i;
        blanks();
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            for (++i;; ++i) {
                if (i >= text.size()) {
                    *err = "the database connection string has an unterminated quoted value";
                    return false;
                }
                if (text[i] == '\'')
                    break;
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            ++i;
        } else {
            for (; i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])); ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
        }
        out->emplace_back(key, value);
    }
    return true;
}

// A connection URI, as libpq reads it: postgresql://[user[:password]@][host[:port][,...]]
// [/dbname][?keyword=value&...], every part percent-decoded, an IPv6 address in brackets, several
// hosts with their ports as comma-separated lists. `rest` follows the scheme.
bool ParseUri(std::string rest, Keywords* out, std::string* err) {
    auto bad = [&](const std::string& what) {
        *err = "the database URI has " + what;
        return false;
    };
    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    std::string path;
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash + 1);
        rest.erase(slash);
    }
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const std::string userInfo = rest.substr(0, at);
        rest.erase(0, at + 1);
        const auto colon = userInfo.find(':');
        std::string user, password;
        if (!PercentDecode(userInfo.substr(0, colon), &user) ||
            (colon != std::string::npos && !PercentDecode(userInfo.substr(colon + 1), &password)))
            return bad("a malformed user part");
        if (!user.empty())
            out->emplace_back("user", user);
        if (colon != std::string::npos)
            out->emplace_back("password", password);
    }
    std::string hosts, ports;
    bool anyHost = false, anyPort = false;
    for (std::size_t start = 0; !rest.empty();) {
        const auto comma = rest.find(',', start);
        const std::string entry =
            rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string host, port;
        if (!entry.empty() && entry[0] == '[') {
            const auto close = entry.find(']');
            if (close == std::string::npos)
                return bad("an unclosed IPv6 address");
            host = entry.substr(1, close - 1);
            if (close + 1 < entry.size()) {
                if (entry[close + 1] != ':')
                    return bad("text after an IPv6 address");
                port = entry.substr(close + 2);
            }
        } else {
            const auto colon = entry.find(':');
            host = entry.substr(0, colon);
            if (colon != std::string::npos)
                port = entry.substr(colon + 1);
        }
        std::string decoded;
        if (!PercentDecode(host, &decoded))
            return bad("a malformed host");
        if (port.find_first_not_of("0123456789") != std::string::npos)
            return bad("a port that is not a number");
        hosts += (start == 0 ? "" : ",") + decoded;
        ports += (start == 0 ? "" : ",") + port;
        anyHost = anyHost || !decoded.empty();
        anyPort = anyPort || !port.empty();
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (anyHost)
        out->emplace_back("host", hosts);
    if (anyPort)
        out->emplace_back("port", ports);
    std::string database;
    if (!PercentDecode(path, &database))
        return bad("a malformed database name");
    if (!database.empty())
        out->emplace_back("dbname", database);
    for (std::size_t start = 0; !query.empty();) {
        const auto amp = query.find('&', start);
        const std::string param =
            query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto equals = param.find('=');
        std::string name, value;
        if (equals == std::string::npos || !PercentDecode(param.substr(0, equals), &name) ||
            !PercentDecode(param.substr(equals + 1), &value) || name.empty())
            return bad("a malformed parameter \"" + param + "\"");
        out->emplace_back(name, value);
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return true;
}

// The pairs as SOCI's PostgreSQL backend passes them on to libpq: it takes the text apart at
// blanks into keyword=value pairs, a value in double quotes keeping its blanks, and joins them
// again without the double quotes. A value that libpq must see quoted (blanks, quotes,
// backslashes, or nothing) is therefore written in libpq's single quotes inside SOCI's double
// quotes; a double quote cannot pass at all.
bool SociConnectString(const Keywords& pairs, std::string* out, std::string* err) {
    out->clear();
    for (const auto& [name, value] : pairs) {
        if (name.empty() || name.find_first_of(" \t\"'=\\") != std::string::npos ||
            value.find('"') != std::string::npos) {
            *err =
                "the database connection string has a value with a double quote or a bad "
                "keyword \"" +
                name + "\", which cannot be passed to the database driver";
            return false;
        }
        std::string shown = value;
        if (value.empty() || value.find_first_of(" \t\n'\\") != std::string::npos) {
            shown = "\"'";
            for (char c : value) {
                if (c == '\'' || c == '\\')
                    shown += '\\';
                shown += c;
            }
            shown += "'\"";
        }
        *out += (out->empty() ? "" : " ") + name + "=" + shown;
    }
    return true;
}

// libpq reads a connection URI ("postgresql://user@host:port/dbname?key=value") as well as
// keyword=value pairs, but SOCI's PostgreSQL backend first takes the text apart as blank-separated
// keyword=value pairs of its own and hands libpq what it rebuilt: a URI arrived as a database name
// ending in "=", and a quoted value with a blank was cut in two. Either form is read here as libpq
// reads it and written in the form that passes through SOCI unchanged (SociConnectString).
bool LibpqConnectionString(const std::string& target, std::string* out, std::string* err) {
    Keywords pairs;
    bool read = false;
    bool uri = false;
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        if (!uri && target.rfind(scheme, 0) == 0) {
            uri = true;
            read = ParseUri(target.substr(std::string(scheme).size()), &pairs, err);
        }
    }
    if (!uri)
        read = ParseKeywords(target, &pairs, err);
    return read && SociConnectString(pairs, out, err);
}

std::string FirstWord(const std::string& sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    }
    return word;
}

bool IsReadStatement(const std::string& word) {
    return word == "SELECT" || word == "WITH" || word == "PRAGMA" || word == "EXPLAIN" ||
           word == "VALUES" || word == "SHOW";
}

// Statements worth keeping prepared: the ones that come back with other values.
bool IsKeptPrepared(const std::string& word) {
    return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
           word == "WITH" || word == "REPLACE";
}

// After these, statements prepared before may refer to what is no longer there.
bool ChangesSchema(const std::string& word) {
    return word == "CREATE" || word == "ALTER" || word == "DROP" || word == "SET" ||
           word == "RESET" || word == "VACUUM" || word == "ATTACH" || word == "DETACH" ||
           word == "REINDEX" || word == "ANALYZE" || word == "TRUNCATE" || word == "DISCARD";
}

// PostgreSQL refuses a prepared statement whose result columns changed with the schema since it
// was prepared (by another connection); the statement is then prepared anew and run once more.
bool IsStalePlan(const std::string& message) {
    return message.find("cached plan must not change result type") != std::string::npos;
}

// "ROLLBACK TO [SAVEPOINT] name" (also with WORK or TRANSACTION): undoes part of the transaction
// and leaves it open.
bool RollsBackToSavepoint(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    auto next = [&] {
        word.clear();
        words >> word;
        for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return word;
    };
    if (next() != "ROLLBACK")
        return false;
    if (next() == "WORK" || word == "TRANSACTION")
        next();
    return word == "TO";
}

// libpq's message without its closing line break.
std::string LibpqMessage(const char* text) {
    std::string message = text == nullptr ? "" : text;
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return message.empty() ? "the database server did not answer" : message;
}

// A caller's savepoint command in one of its plain forms: "SAVEPOINT name", "RELEASE [SAVEPOINT]
// name" or "ROLLBACK [WORK|TRANSACTION] TO [SAVEPOINT] name", with a name of letters, digits and
// underscores as written (`written`) and as PostgreSQL folds it (`folded`). `kind` is SAVEPOINT,
// RELEASE or ROLLBACK. False for any other text.
bool PlainSavepointCommand(const std::string& text, std::string* kind, std::string* written,
                           std::string* folded) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    auto upper = [](std::string w) {
        for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return w;
    };
    std::size_t at = 0;
    auto next = [&] { return at < words.size() ? upper(words[at]) : std::string(); };
    *kind = next();
    ++at;
    if (*kind == "RELEASE") {
        if (next() == "SAVEPOINT" && words.size() == 3)
            ++at;
    } else if (*kind == "ROLLBACK") {
        if (next() == "WORK" || next() == "TRANSACTION")
            ++at;
        if (next() != "TO")
            return false;
        ++at;
        if (next() == "SAVEPOINT" && at + 2 == words.size())
            ++at;
    } else if (*kind != "SAVEPOINT") {
        return false;
    }
    if (at + 1 != words.size())
        return false;
    const std::string& name = words[at];
    if (name.size() > 63 || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_')
            return false;
    }
    *written = name;
    *folded = name;
    for (char& ch : *folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return true;
}

// Savepoints and transaction ends are never wrapped in a savepoint of their own.
bool IsTransactionControl(const std::string& word) {
    return word == "SAVEPOINT" || word == "RELEASE" || word == "ROLLBACK" || word == "COMMIT" ||
           word == "BEGIN" || word == "END";
}

// SQLite answers "database is locked" in a few places where its busy handler does not wait (for
// example while another connection checkpoints the log). Outside a transaction nothing was done
// yet, so the statement is tried again for as long as the busy time-out allows.
bool IsBusy(const std::string& message) {
    return message.find("database is locked") != std::string::npos ||
           message.find("database table is locked") != std::string::npos;
}

template <typename Attempt>
int RetryWhileBusy(bool mayRetry, std::string* err, Attempt attempt) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    unsigned pause = 1;
    for (;;) {
        const int rc = attempt();
        if (rc == DB_SUCCESS || !mayRetry || !IsBusy(*err) ||
            std::chrono::steady_clock::now() >= deadline) {
            return rc;
        }
        ZUSLEEP_InTeRnAl(pause);  // scaled in tests; the deadline stays real
        pause = std::min(pause * 2, 50u);
    }
}

// Whether no writer has left changes in a write-ahead log beside the database: no "-wal" file, or
// an empty one. The file alone is then the whole database.
bool NoWriteAheadLog(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path + "-wal", ec);
    return ec || size == 0;
}

// The database file as a URI that opens it as unchanging ("immutable=1"): SQLite then reads the
// file alone, without the shared-memory index (the WAL index) a WAL database otherwise needs.
std::string ImmutableSQLiteName(const std::string& path);

// The name a read-only connection opens. A WAL database needs its shared-memory file, which a
// reader without write access to the folder cannot create; when no writer has left changes in a
// write-ahead log, the file alone is the whole database and is opened as unchanging. Otherwise
// SQLite reads the log and shared memory files that are there.
std::string ReadOnlySQLiteName(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code ec;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (::access(folder.c_str(), W_OK) == 0 || std::filesystem::exists(path + "-wal", ec))
        return path;
    return ImmutableSQLiteName(path);
}

std::string ImmutableSQLiteName(const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code ec;
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(file, ec).string()) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* const kHex = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

std::string DatabaseIdentity(const DBConnectInfo& info) {
    if (info.engine != DBEngine::SQLite)
        return info.key;
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(info.target, ec);
    return ec ? info.target : p.string();
}

}  // namespace

DBConnection::DBConnection(const DBConnectInfo& info)
    : m_info(info),
      m_identity(DatabaseIdentity(info)),
      m_prepared(std::make_unique<DBStatementCache>(kPreparedStatementsKept)) {}

bool DBConnection::EnterWriterTurn(std::string* err) {
    if (m_info.engine != DBEngine::SQLite || m_holdsWriterTurn)
        return true;
    if (!DBWriterRegistry::EnterWriter(m_identity, std::chrono::milliseconds(kBusyTimeoutMs))) {
        *err = "the database is busy: another writer held it too long";
        return false;
    }
    m_holdsWriterTurn = true;
    return true;
}

void DBConnection::LeaveWriterTurn() {
    if (!m_holdsWriterTurn)
        return;
    m_holdsWriterTurn = false;
    DBWriterRegistry::LeaveWriter(m_identity);
}

DBConnection::~DBConnection() {
    if (m_inTransaction) {
        std::string ignored;
        Rollback(&ignored);
    }
    ReleaseWriter();
    LeaveWriterTurn();
    try {
        m_prepared.reset();
        m_session.reset();
    } catch (...) {
        // Closing never fails in a way the caller could act on.
    }
}

std::unique_ptr<DBConnection> DBConnection::Open(const DBConnectInfo& info, std::string* err) {
    std::unique_ptr<DBConnection> c(new (std::nothrow) DBConnection(info));
    if (!c) {
        *err = "out of memory opening a database connection";
        return nullptr;
    }
    if (info.engine == DBEngine::SQLite && info.access != DBAccess::CreateReadWrite &&
        info.target != ":memory:" && !info.target.starts_with("file:")) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(info.target, ec)) {
            *err = "the database " + info.target +
                   " does not exist (it is made when the instance is set up)";
            return nullptr;
        }
    }
    const bool readOnlySQLite = info.engine == DBEngine::SQLite &&
                                info.access == DBAccess::ReadOnly && info.target != ":memory:" &&
                                !info.target.starts_with("file:");
    const std::string file = readOnlySQLite ? ReadOnlySQLiteName(info.target) : info.target;
    int rc = c->Connect(file, err);
    if (rc == DB_SUCCESS && readOnlySQLite && file == info.target)
        rc = c->Raw("SELECT count(*) FROM sqlite_master", err);  // starts reading
    if (rc == DB_SUCCESS)
        return c;
    // A reader that cannot start reading a WAL database because SQLite cannot make its
    // shared-memory index (a full disk, a folder it may not write) reads the file alone when no
    // write-ahead log holds changes: the file is then the whole database.
    if (!readOnlySQLite || file != info.target || !NoWriteAheadLog(info.target))
        return nullptr;
    c.reset(new (std::nothrow) DBConnection(info));
    if (!c) {
        *err = "out of memory opening a database connection";
        return nullptr;
    }
    if (c->Connect(ImmutableSQLiteName(info.target), err) != DB_SUCCESS)
        return nullptr;
    return c;
}

int DBConnection::Connect(const std::string& file, std::string* err) {
    try {
        if (m_info.engine == DBEngine::SQLite) {
            const bool readOnly = m_info.access == DBAccess::ReadOnly;
            m_session = std::make_unique<soci::session>(
                soci::sqlite3, "db=\"" + file + "\"" + (readOnly ? " readonly=true" : ""));
        } else {
            std::string keywords;
            if (!LibpqConnectionString(m_info.target, &keywords, err))
                return DB_ERROR;
            m_session = std::make_unique<soci::session>(soci::postgresql, keywords);
        }
    } catch (const std::exception& e) {
        *err = "cannot connect to the database: " + EngineMessage(e);
        return DB_ERROR;
    }
    return Prepare(err);
}

int DBConnection::Prepare(std::string* err) {
    if (m_info.engine == DBEngine::SQLite) {
        DBRows rows;
        // The journal mode is kept in the file; a read-only connection cannot (and need not)
        // set it.
        if (m_info.access != DBAccess::ReadOnly &&
            Execute("PRAGMA journal_mode=WAL", {}, &rows, err) != DB_SUCCESS)
            return DB_ERROR;
        if (Raw("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs), err) != DB_SUCCESS ||
            Raw("PRAGMA synchronous=NORMAL", err) != DB_SUCCESS) {
            return DB_ERROR;
        }
        return DB_SUCCESS;
    }
    // Notices (such as "already exists, skipping") would go to standard error.
    if (Raw("SET client_min_messages TO WARNING", err) != DB_SUCCESS)
        return DB_ERROR;
    // Whether a transaction here gives each statement a snapshot of its own (read committed, and
    // read uncommitted, which PostgreSQL runs as read committed): a transaction that only reads
    // then sees what its statements would see each on its own.
    const std::string isolation = "SELECT current_setting('default_transaction_isolation')";
    const std::vector<DBValue> none;
    DBRows rows;
    if (Run({isolation, none}, &rows, nullptr, err) != DB_SUCCESS)
        return DB_ERROR;
    m_readCommitted = rows.size() == 1 && !rows[0].empty() &&
                      (rows[0][0].textValue() == "read committed" ||
                       rows[0][0].textValue() == "read uncommitted");
    return DB_SUCCESS;
}

int DBConnection::Raw(const std::string& sql, std::string* err) {
    if (ReadAhead(err) != DB_SUCCESS)
        return DB_ERROR;
    try {
        ++m_statements;
        if (ChangesSchema(FirstWord(sql)))
            m_prepared->Clear();
        *m_session << sql;
        return DB_SUCCESS;
    } catch (const std::exception& e) {
        *err = EngineMessage(e);
        CheckAlive();
        return DB_ERROR;
    }
}

void DBConnection::CheckAlive() {
    if (m_session == nullptr || !m_session->is_connected())
        m_broken = true;
}

bool DBConnection::WouldWaitOnOwnWriter(std::string* err) const {
    if (m_info.engine != DBEngine::SQLite)
        return false;
    const DBConnection* holder = DBWriterRegistry::Holder(m_identity);
    if (holder == nullptr || holder == this)
        return false;
    *err =
        "this thread already holds an open write transaction on the database through another "
        "connection; the statement would wait for itself, so it fails instead";
    return true;
}

void DBConnection::ClaimWriter() {
    if (m_info.engine == DBEngine::SQLite)
        DBWriterRegistry::Claim(m_identity, this);
}

void DBConnection::ReleaseWriter() {
    DBWriterRegistry::Release(this);
}

int DBConnection::Execute(const DBSqlText& sql, DBRows* rows, long long* affected,
                          std::string* err) {
    return Execute(sql.text, sql.params, rows, err, affected);
}

// The text and its values are passed on as they are, never copied: a statement that stores a
// document binds it as one value.
int DBConnection::Execute(const std::string& text, const std::vector<DBValue>& params, DBRows* rows,
                          std::string* err, long long* affected) {
    const DBStatementParts sql{text, params};
    if (m_broken) {
        *err = "the database connection was lost";
        return DB_ERROR;
    }
    const std::string word = FirstWord(sql.text);
    // A setting of the caller's may change how transactions see the database.
    if (word == "SET" || word == "RESET")
        m_readCommitted = false;
    if (m_inTransaction && m_readOnlyTransaction && !IsReadStatement(word) &&
        !IsTransactionControl(word)) {
        *err = "a statement that writes was given to a transaction that only reads";
        return DB_ERROR;
    }
    if (!m_inTransaction && !IsReadStatement(word) && WouldWaitOnOwnWriter(err)) {
        return DB_ERROR;
    }
    if (!m_inTransaction && m_info.engine == DBEngine::SQLite && !IsTransactionControl(word)) {
        const bool write = !IsReadStatement(word);
        if (write && !EnterWriterTurn(err))
            return DB_ERROR;
        const int rc = RetryWhileBusy(true, err, [&] { return Run(sql, rows, affected, err); });
        if (write)
            LeaveWriterTurn();
        return rc;
    }
    if (m_inTransaction && !m_statementSavepoints && !IsTransactionControl(word)) {
        // All or nothing, on both engines alike: a failure spoils the transaction.
        if (m_spoilt) {
            *err = "an earlier statement of the transaction failed; it can only be rolled back";
            return DB_ERROR;
        }
        const int rc = Run(sql, rows, affected, err);
        if (rc != DB_SUCCESS)
            m_spoilt = true;
        return rc;
    }
    if (m_readsAlone && !IsTransactionControl(word)) {
        const int rc = Run(sql, rows, affected, err);
        if (rc != DB_SUCCESS && IsStalePlan(*err))
            return Run(sql, rows, affected, err);
        return rc;
    }
    // The caller's savepoints need the transaction on the server.
    if (m_readsAlone && OpenReadTransaction(err) != DB_SUCCESS)
        return DB_ERROR;
    if (m_inTransaction && m_info.engine == DBEngine::PostgreSQL) {
        return IsTransactionControl(word) ? RunTransactionControl(sql, word, rows, affected, err)
                                          : RunUnderSavepoint(sql, rows, affected, err);
    }
    const int rc = Run(sql, rows, affected, err);
    if (rc != DB_SUCCESS && !m_inTransaction && IsStalePlan(*err))
        return Run(sql, rows, affected, err);
    return rc;
}

// Inside a PostgreSQL transaction a failed statement would poison the whole transaction: each
// statement runs after a savepoint set for it and a failed one is rolled back to it. The
// savepoint for the next statement is sent ahead, without waiting, as soon as a statement has
// succeeded (released the one before and set anew in one exchange); its answer is read before the
// connection is used again, so a statement costs the server one round trip waited for instead of
// three. The commit or rollback ends the last one.
int DBConnection::RunUnderSavepoint(const DBStatementParts& sql, DBRows* rows, long long* affected,
                                    std::string* err) {
    if (ReadAhead(err) != DB_SUCCESS)
        return DB_ERROR;
    if (!m_savepointReady) {
        if (Raw("SAVEPOINT upd_stmt", err) != DB_SUCCESS)
            return DB_ERROR;
        m_savepointReady = true;
    }
    int rc = Run(sql, rows, affected, err);
    if (rc != DB_SUCCESS && IsStalePlan(*err) &&
        Raw("ROLLBACK TO SAVEPOINT upd_stmt", err) == DB_SUCCESS) {
        rc = Run(sql, rows, affected, err);
    }
    if (rc != DB_SUCCESS) {
        // Rolled back to, the savepoint stays set where the statement began: ready for the next.
        std::string ignored;
        if (Raw("ROLLBACK TO SAVEPOINT upd_stmt", &ignored) != DB_SUCCESS)
            m_savepointReady = false;
        return DB_ERROR;
    }
    SendAhead("RELEASE SAVEPOINT upd_stmt; SAVEPOINT upd_stmt");
    return DB_SUCCESS;
}

// The caller's own savepoints and transaction ends, inside a PostgreSQL transaction. A caller's
// savepoint whose name this connection has set before, and the release of one set in this
// transaction, cannot fail while the transaction is sound (the statements' savepoint is ready):
// they are sent ahead with the next statement's savepoint, not waited for. What they answer is
// read before the connection is used again, and a failure (the connection lost) fails that use,
// the commit included.
int DBConnection::RunTransactionControl(const DBStatementParts& sql, const std::string& word,
                                        DBRows* rows, long long* affected, std::string* err) {
    if (ReadAhead(err) != DB_SUCCESS)
        return DB_ERROR;
    std::string kind, written, folded;
    const bool plain =
        sql.params.empty() && PlainSavepointCommand(sql.text, &kind, &written, &folded);
    if (plain && m_savepointReady && m_statementSavepoints && !m_spoilt && rows == nullptr &&
        affected == nullptr) {
        if (kind == "SAVEPOINT" && m_namesSet.count(written) != 0) {
            SendAhead("RELEASE SAVEPOINT upd_stmt; " + sql.text + "; SAVEPOINT upd_stmt");
            m_openSavepoints.push_back(folded);
            return DB_SUCCESS;
        }
        if (kind == "RELEASE" && std::find(m_openSavepoints.begin(), m_openSavepoints.end(),
                                           folded) != m_openSavepoints.end()) {
            SendAhead(sql.text + "; SAVEPOINT upd_stmt");
            FollowSavepoints(kind, folded);
            return DB_SUCCESS;
        }
    }
    const bool ready = m_savepointReady;
    m_savepointReady = false;
    int rc = DB_SUCCESS;
    if (ready && word == "SAVEPOINT") {
        // The caller's savepoint is set outside the statements' one, never inside it (where the
        // next statement's release would end it too): the ready one is released first.
        rc = sql.params.empty() ? Raw("RELEASE SAVEPOINT upd_stmt; " + sql.text, err)
                                : Raw("RELEASE SAVEPOINT upd_stmt", err);
        if (rc == DB_SUCCESS && !sql.params.empty())
            rc = Run(sql, rows, affected, err);
    } else {
        // Releasing or rolling back to a savepoint of the caller's ends the statements' one, set
        // after it.
        rc = Run(sql, rows, affected, err);
    }
    if (rc == DB_SUCCESS && plain) {
        FollowSavepoints(kind, folded);
        // A name the server took once is taken again: its next savepoint need not be waited for.
        if (kind == "SAVEPOINT" && m_namesSet.size() < kSavepointNamesKept)
            m_namesSet.insert(written);
    } else {
        // What the caller's savepoints are now is not known.
        m_openSavepoints.clear();
    }
    const bool endsTransaction = word == "COMMIT" || word == "END" ||
                                 (word == "ROLLBACK" && !RollsBackToSavepoint(sql.text));
    if (rc == DB_SUCCESS && !endsTransaction && m_statementSavepoints && !m_spoilt)
        SendAhead("SAVEPOINT upd_stmt");
    return rc;
}

// The caller's savepoints open after a savepoint command of `kind` on `name` succeeded.
void DBConnection::FollowSavepoints(const std::string& kind, const std::string& name) {
    if (kind == "SAVEPOINT") {
        m_openSavepoints.push_back(name);
        return;
    }
    const auto last = std::find(m_openSavepoints.rbegin(), m_openSavepoints.rend(), name);
    if (last == m_openSavepoints.rend()) {
        m_openSavepoints.clear();
        return;
    }
    // A release ends the named savepoint and those set after it; a rollback to it keeps it.
    const auto kept = m_openSavepoints.size() -
                      static_cast<std::size_t>(last - m_openSavepoints.rbegin()) -
                      (kind == "RELEASE" ? 1 : 0);
    m_openSavepoints.resize(kept);
}

void DBConnection::SetStatementSavepoints(bool on) {
    m_statementSavepoints = on;
    // Statements that run without one leave the ready savepoint behind them.
    if (!on)
        m_savepointReady = false;
    else if (m_inTransaction && m_info.engine == DBEngine::PostgreSQL && !m_readsAlone &&
             !m_savepointReady && !m_sentAhead && !m_spoilt)
        SendAhead("SAVEPOINT upd_stmt");
}

// The sanitizer's check of the cast would need the driver's type information, which its library
// does not export; the session is a PostgreSQL one whenever this is called.
__attribute__((no_sanitize("vptr"))) PGconn* DBConnection::Libpq() const {
    return static_cast<soci::postgresql_session_backend*>(m_session->get_backend())->conn_;
}

// Sets the next statement's savepoint: the exchange is sent and its answer left for ReadAhead.
void DBConnection::SendAhead(const std::string& sql) {
    ++m_statements;
    m_sentAhead = true;
    m_savepointReady = true;
    if (PQsendQuery(Libpq(), sql.c_str()) != 1)
        m_sentAheadError = LibpqMessage(PQerrorMessage(Libpq()));
}

// Reads the answer of what SendAhead sent: DB_ERROR (and `err`) when it failed; the savepoint
// is then not set.
int DBConnection::ReadAhead(std::string* err) {
    if (!m_sentAhead)
        return DB_SUCCESS;
    m_sentAhead = false;
    std::string failure = std::move(m_sentAheadError);
    m_sentAheadError.clear();
    PGconn* conn = Libpq();
    while (PGresult* result = PQgetResult(conn)) {
        if (failure.empty() && PQresultStatus(result) != PGRES_COMMAND_OK)
            failure = LibpqMessage(PQresultErrorMessage(result));
        PQclear(result);
    }
    if (failure.empty())
        return DB_SUCCESS;
    m_savepointReady = false;
    *err = failure;
    CheckAlive();
    if (PQstatus(conn) != CONNECTION_OK)
        m_broken = true;
    return DB_ERROR;
}

int DBConnection::Run(const DBStatementParts& sql, DBRows* rows, long long* affected,
                      std::string* err) {
    if (ReadAhead(err) != DB_SUCCESS)
        return DB_ERROR;
    const std::string word = FirstWord(sql.text);
    const bool kept = IsKeptPrepared(word);
    // A statement kept prepared is found by the text as the caller wrote it: the placeholders of
    // a text are numbered once, when it is first prepared, not again on every run.
    std::string key;
    DBPreparedStatement* st = nullptr;
    if (kept) {
        key = DBPreparedStatement::Key(sql.text, sql.params, rows != nullptr);
        st = m_prepared->Find(key);
    }
    // A kept statement has as many values as the text has marks: its key counts their kinds.
    std::string numbered;
    if (st == nullptr && !Numbered(sql, &numbered, err))
        return DB_ERROR;
    if (rows)
        rows->clear();
    const bool sqlite = m_info.engine == DBEngine::SQLite;
    try {
        ++m_statements;
        m_prepared->DropRetired();
        if (ChangesSchema(word))
            m_prepared->Clear();
        if (!kept)
            return RunOnce(numbered, sql.params, rows, affected);
        if (st == nullptr && !m_prepared->SeenBefore(key, sqlite)) {
            key.clear();
            return RunOnce(numbered, sql.params, rows, affected);
        }
        if (st == nullptr) {
            ++m_prepares;
            st = m_prepared->Add(key, std::make_unique<DBPreparedStatement>(
                                          *m_session, numbered, sql.params, rows != nullptr));
        }
        if (!st->Run(sql.params, rows, affected, sqlite)) {
            // Prepared before the schema changed: prepared anew for this run.
            m_prepared->Retire(key);
            if (rows)
                rows->clear();
            if (numbered.empty() && !Numbered(sql, &numbered, err))
                return DB_ERROR;
            return RunOnce(numbered, sql.params, rows, affected);
        }
        return DB_SUCCESS;
    } catch (const std::exception& e) {
        // A statement that failed is prepared anew next time (the failure may be its plan's);
        // one that only met another writer is as good as before.
        *err = EngineMessage(e);
        if (!key.empty() && !IsBusy(*err))
            m_prepared->Retire(key);
        CheckAlive();
        return DB_ERROR;
    }
}

bool DBConnection::Numbered(const DBStatementParts& sql, std::string* numbered, std::string* err) {
    const std::size_t marks = NumberPlaceholders(sql.text, numbered);
    if (marks == sql.params.size())
        return true;
    *err = "the statement has " + std::to_string(marks) + " parameter marks but " +
           std::to_string(sql.params.size()) + " values";
    return false;
}

// Prepares, runs and forgets one statement. Throws what SOCI throws.
int DBConnection::RunOnce(const std::string& numbered, const std::vector<DBValue>& params,
                          DBRows* rows, long long* affected) {
    ++m_prepares;
    // The bound values must stay in place until the statement is done.
    std::deque<std::string> texts;
    std::deque<long long> ints;
    std::deque<soci::indicator> inds;
    soci::statement st(*m_session);
    for (const auto& p : params) {
        inds.push_back(p.isNull() ? soci::i_null : soci::i_ok);
        if (p.isInt()) {
            ints.push_back(p.intValue());
            st.exchange(soci::use(ints.back(), inds.back()));
        } else {
            texts.push_back(p.textValue());
            st.exchange(soci::use(texts.back(), inds.back()));
        }
    }
    soci::row r;
    if (rows)
        st.exchange(soci::into(r));
    st.alloc();
    st.prepare(numbered, soci::details::st_one_time_query);
    st.define_and_bind();
    if (rows) {
        st.execute(false);
        while (st.fetch()) {
            rows->push_back(ReadFetchedRow(st, r, m_info.engine == DBEngine::SQLite));
        }
    } else {
        st.execute(true);
    }
    if (affected)
        *affected = st.get_affected_rows();
    return DB_SUCCESS;
}

int DBConnection::Begin(std::string* err) {
    return BeginTransaction(false, true, err);
}

int DBConnection::BeginRead(std::string* err) {
    return BeginTransaction(true, true, err);
}

int DBConnection::BeginTransaction(bool readOnly, bool statementSavepoints, std::string* err) {
    if (m_inTransaction) {
        *err = "a transaction is already open on this connection";
        return DB_ERROR;
    }
    if (m_broken) {
        *err = "the database connection was lost";
        return DB_ERROR;
    }
    if (!readOnly && (WouldWaitOnOwnWriter(err) || !EnterWriterTurn(err)))
        return DB_ERROR;
    const bool sqlite = m_info.engine == DBEngine::SQLite;
    if (!sqlite && readOnly && m_readCommitted) {
        // Each statement would take a snapshot of its own inside the transaction too: they run
        // each on its own, without the begin, the commit and a savepoint each.
        m_inTransaction = true;
        m_readOnlyTransaction = true;
        m_readsAlone = true;
        m_statementSavepoints = statementSavepoints;
        m_spoilt = false;
        m_savepointReady = false;
        m_openSavepoints.clear();
        return DB_SUCCESS;
    }
    // On PostgreSQL the first statement's savepoint is set in the same exchange as the begin.
    const bool savepoint = !sqlite && statementSavepoints;
    // SQLite's deferred BEGIN takes no lock until the first read, and then a snapshot only.
    const char* begin = sqlite && !readOnly ? "BEGIN IMMEDIATE"
                        : savepoint         ? "BEGIN; SAVEPOINT upd_stmt"
                                            : "BEGIN";
    if (RetryWhileBusy(sqlite, err, [&] { return Raw(begin, err); }) != DB_SUCCESS) {
        LeaveWriterTurn();
        return DB_ERROR;
    }
    m_inTransaction = true;
    m_readOnlyTransaction = readOnly;
    m_statementSavepoints = statementSavepoints;
    m_spoilt = false;
    m_savepointReady = savepoint;
    m_openSavepoints.clear();
    if (!readOnly)
        ClaimWriter();
    return DB_SUCCESS;
}

// A read transaction whose statements ran each on its own begins on the server: the caller's
// savepoints and transaction ends need it.
int DBConnection::OpenReadTransaction(std::string* err) {
    const bool savepoint = m_statementSavepoints && !m_spoilt;
    if (Raw(savepoint ? "BEGIN; SAVEPOINT upd_stmt" : "BEGIN", err) != DB_SUCCESS)
        return DB_ERROR;
    m_readsAlone = false;
    m_savepointReady = savepoint;
    return DB_SUCCESS;
}

int DBConnection::Commit(std::string* err) {
    if (!m_inTransaction) {
        *err = "no transaction is open on this connection";
        return DB_ERROR;
    }
    // PostgreSQL answers the commit of a failed transaction with a rollback, not an error.
    const int rc = m_spoilt ? DB_ERROR : m_readsAlone ? DB_SUCCESS : Raw("COMMIT", err);
    if (m_spoilt)
        *err = "a statement of the transaction failed; the transaction was rolled back";
    if (rc != DB_SUCCESS && !m_readsAlone) {
        // A commit that failed leaves nothing behind: roll back what is left.
        std::string ignored;
        Raw("ROLLBACK", &ignored);
    }
    m_inTransaction = false;
    m_readOnlyTransaction = false;
    m_statementSavepoints = true;
    m_spoilt = false;
    m_savepointReady = false;
    m_openSavepoints.clear();
    m_readsAlone = false;
    ReleaseWriter();
    LeaveWriterTurn();
    return rc;
}

int DBConnection::Rollback(std::string* err) {
    if (!m_inTransaction)
        return DB_SUCCESS;
    // What was sent ahead is undone with the rest.
    std::string ignored;
    ReadAhead(&ignored);
    const int rc = m_readsAlone ? DB_SUCCESS : Raw("ROLLBACK", err);
    m_inTransaction = false;
    m_readOnlyTransaction = false;
    m_statementSavepoints = true;
    m_spoilt = false;
    m_savepointReady = false;
    m_openSavepoints.clear();
    m_readsAlone = false;
    ReleaseWriter();
    LeaveWriterTurn();
    return rc;
}

int DBConnection::SyncIdentity(const std::string& table, const std::string& column,
                               std::string* err) {
    if (m_info.engine != DBEngine::PostgreSQL)
        return DB_SUCCESS;
    if (!IsPlainIdentifier(table) || !IsPlainIdentifier(column)) {
        *err = "invalid table or column name";
        return DB_ERROR;
    }
    // The sequence lookup folds the table name but takes the column name as written.
    std::string folded = column;
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string sql = "SELECT setval(pg_get_serial_sequence('" + table + "', '" + folded +
                            "'), GREATEST((SELECT COALESCE(MAX(" + column + "), 0) FROM " + table +
                            "), 1))";
    DBRows rows;
    return Execute(sql, {}, &rows, err);
}

}  // namespace platform::db
