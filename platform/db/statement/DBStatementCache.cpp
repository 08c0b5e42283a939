#include "platform/db/statement/DBStatementCache.h"

#include <soci/sqlite3/soci-sqlite3.h>

#include <functional>
#include <mutex>
#include <unordered_set>

#include "platform/db/statement/DBRowReader.h"

namespace platform::db {
namespace {

// The backend's type is known from the engine (see DBRowReader.cpp for why no checked cast).
__attribute__((no_sanitize("vptr"))) sqlite_api::sqlite3_stmt* SqliteHandle(soci::statement& st) {
    auto* backend = static_cast<soci::sqlite3_statement_backend*>(st.get_backend());
    return backend != nullptr ? backend->stmt_ : nullptr;
}

}  // namespace

DBPreparedStatement::DBPreparedStatement(soci::session& session, const std::string& sql,
                                         const std::vector<DBValue>& params, bool withRows)
    : m_texts(params.size()),
      m_ints(params.size(), 0),
      m_inds(params.size(), soci::i_ok),
      m_withRows(withRows) {
    m_statement = std::make_unique<soci::statement>(session);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].isInt())
            m_statement->exchange(soci::use(m_ints[i], m_inds[i]));
        else
            m_statement->exchange(soci::use(m_texts[i], m_inds[i]));
    }
    if (withRows)
        m_statement->exchange(soci::into(m_row));
    m_statement->alloc();
    m_statement->prepare(sql, soci::details::st_repeatable_query);
    m_statement->define_and_bind();
}

DBPreparedStatement::~DBPreparedStatement() = default;

std::string DBPreparedStatement::Key(const std::string& sql, const std::vector<DBValue>& params,
                                     bool withRows) {
    std::string key;
    key.reserve(sql.size() + params.size() + 2);
    key = sql;
    key += '\0';
    // A null is bound as text.
    for (const DBValue& p : params) key += p.isInt() ? 'i' : 't';
    key += withRows ? 'R' : 'N';
    return key;
}

bool DBPreparedStatement::SameColumns() {
    sqlite_api::sqlite3_stmt* stmt = SqliteHandle(*m_statement);
    return stmt != nullptr &&
           static_cast<std::size_t>(sqlite_api::sqlite3_column_count(stmt)) == m_row.size();
}

void DBPreparedStatement::Reset(bool sqlite) noexcept {
    if (!sqlite)
        return;
    if (sqlite_api::sqlite3_stmt* stmt = SqliteHandle(*m_statement))
        sqlite_api::sqlite3_reset(stmt);
}

bool DBPreparedStatement::Run(const std::vector<DBValue>& params, DBRows* rows, long long* affected,
                              bool sqlite) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const DBValue& p = params[i];
        m_inds[i] = p.isNull() ? soci::i_null : soci::i_ok;
        if (p.isInt())
            m_ints[i] = p.intValue();
        else
            m_texts[i] = p.textValue();
    }
    try {
        if (m_withRows) {
            m_statement->execute(false);
            while (m_statement->fetch()) {
                // SQLite prepares a statement again by itself when the schema changed (at its
                // first step); it may then answer other columns than the row was described with.
                if (sqlite && (rows == nullptr || rows->empty()) && !SameColumns()) {
                    Reset(sqlite);
                    return false;
                }
                if (rows != nullptr)
                    rows->push_back(ReadFetchedRow(*m_statement, m_row, sqlite));
            }
        } else {
            m_statement->execute(true);
        }
        if (affected)
            *affected = m_statement->get_affected_rows();
    } catch (...) {
        Reset(sqlite);
        throw;
    }
    Reset(sqlite);
    return true;
}

DBStatementCache::~DBStatementCache() {
    Clear();
}

DBPreparedStatement* DBStatementCache::Find(const std::string& key) {
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    m_order.splice(m_order.begin(), m_order, found->second.place);
    return found->second.statement.get();
}

bool DBStatementCache::SeenBefore(const std::string& key, bool processWide) {
    // Enough for the distinct texts of a long-lived process; a hash shared by two texts only
    // makes one of them kept a run early.
    constexpr std::size_t kSeenKept = 4096;
    const std::size_t hash = std::hash<std::string>()(key);
    if (!processWide) {
        if (m_seen.size() >= kSeenKept)
            m_seen.clear();
        return !m_seen.insert(hash).second;
    }
    // A busy server opens a connection per session at first, and a text every session runs
    // would otherwise be prepared twice on each of them.
    static std::mutex mutex;
    static std::unordered_set<std::size_t> seen;
    std::lock_guard<std::mutex> lock(mutex);
    if (seen.size() >= kSeenKept)
        seen.clear();
    return !seen.insert(hash).second;
}

DBPreparedStatement* DBStatementCache::Add(const std::string& key,
                                           std::unique_ptr<DBPreparedStatement> statement) {
    while (!m_order.empty() && m_entries.size() >= m_capacity) {
        m_entries.erase(m_order.back());
        m_order.pop_back();
    }
    m_order.push_front(key);
    Entry& entry = m_entries[key];
    entry.statement = std::move(statement);
    entry.place = m_order.begin();
    return entry.statement.get();
}

void DBStatementCache::Retire(const std::string& key) {
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    m_retired.push_back(std::move(found->second.statement));
    m_order.erase(found->second.place);
    m_entries.erase(found);
}

void DBStatementCache::Clear() {
    m_retired.clear();
    m_seen.clear();
    m_entries.clear();
    m_order.clear();
}

}  // namespace platform::db
