/*
 * Hands out database connections and takes them back, keeping idle ones per database key for
 * reuse. A request works out the current connection string, takes an idle connection for its key
 * or opens a new one, and a newly opened one passes a schema check once per key. A connection
 * given back is pooled again only if it is usable and no disconnect has happened since it was
 * opened. The choice of database has its own lock; changing it through the override also empties
 * the pool.
 */
#include "platform/db/connection/DBConnectionPool.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/settings/QDPlatformInfo.h"

namespace platform::db {
namespace {

// Idle connections kept per database. A busy server has a connection or two in use per session
// at once (a transaction and the reads beside it); with fewer kept, connections beyond them were
// closed when given back and opened again for the next report (a new server process each time on
// PostgreSQL).
constexpr std::size_t kMaxIdlePerDatabase = 128;

}  // namespace

// The process's choice of database lives with the pool that serves it.
namespace {

struct Choice {
    std::mutex mutex;
    std::string override;
    std::string settingsHome;  // the home whose setting is cached
    // Empty optional: not looked up yet. An empty string inside: looked up, and no setting was
    // found.
    std::optional<std::string> setting;
};

Choice& TheChoice() {
    static Choice c;
    return c;
}

void ForgetSetting() {
    Choice& c = TheChoice();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.settingsHome.clear();
    c.setting.reset();
}

}  // namespace

// `mutex` guards `idle`, `generationOf` and `generation`; `schemaMutex` guards `schemaChecked`.
// Where both are held, `schemaMutex` is taken first. `generationOf` covers leased connections as
// well as idle ones.
struct DBConnectionPool::State {
    std::mutex mutex;
    std::string overrideString;
    std::map<std::string, std::vector<std::unique_ptr<DBConnection>>> idle;
    std::map<const DBConnection*, unsigned> generationOf;
    unsigned generation = 0;
    std::mutex schemaMutex;  // held while one thread checks a database's schema
    std::set<std::string> schemaChecked;
};

DBConnectionPool& DBConnectionPool::Instance() {
    static DBConnectionPool pool;
    return pool;
}

DBConnectionPool::State& DBConnectionPool::state() {
    static State s;
    return s;
}

std::unique_ptr<DBConnection> DBConnectionPool::Acquire(std::string* err) {
    const std::string text = CurrentDBConnectionString();
    DBConnectInfo info;
    if (!ParseConnectionString(text, &info, err))
        return nullptr;
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& list = s.idle[info.key];
        if (!list.empty()) {
            // The connection given back last goes out first. It skips the schema check below, so
            // ForgetSchemaChecks takes effect with the next connection that has to be opened.
            auto conn = std::move(list.back());
            list.pop_back();
            return conn;
        }
    }
    auto conn = DBConnection::Open(info, err);
    if (!conn)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.generationOf[conn.get()] = s.generation;
    }
    // Held through the whole check: a second thread opening the same database waits here, then
    // finds the key present and does not run EnsureSchema alongside the first.
    std::lock_guard<std::mutex> schemaLock(s.schemaMutex);
    if (s.schemaChecked.count(info.key) == 0) {
        // A read-only process cannot bring the schema up to date; it needs one to be there.
        int version = 0;
        bool usable = true;
        if (info.access == DBAccess::ReadOnly) {
            usable = ReadSchemaVersion(*conn, &version, err) == DB_SUCCESS;
            if (usable && version == 0) {
                *err = "the database holds no schema";
                usable = false;
            }
        }
        if (!usable) {
            std::lock_guard<std::mutex> lock(s.mutex);
            // The map is keyed by address, and a later connection may be allocated at the same
            // one, so the entry goes before the connection does. The key stays out of
            // `schemaChecked`, so the next attempt checks again.
            s.generationOf.erase(conn.get());
            return nullptr;
        }
        if (info.access != DBAccess::ReadOnly && EnsureSchema(*conn, err) != DB_SUCCESS) {
            *err = "the database schema could not be brought up to date: " + *err;
            std::lock_guard<std::mutex> lock(s.mutex);
            s.generationOf.erase(conn.get());
            return nullptr;
        }
        s.schemaChecked.insert(info.key);
    }
    return conn;
}

void DBConnectionPool::Release(std::unique_ptr<DBConnection> conn) {
    if (!conn)
        return;
    std::string ignored;
    // The next user must not inherit an open transaction. The rollback's result is dropped;
    // `broken()` decides below whether the connection is kept.
    if (conn->inTransaction())
        conn->Rollback(&ignored);
    State& s = state();
    // Declared outside the locked block, so that the connection is closed after the mutex is
    // released and other threads don't wait for it.
    std::unique_ptr<DBConnection> closeOutside;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto gen = s.generationOf.find(conn.get());
        // A connection opened at generation 0 and given back after one DisconnectAll finds 0
        // against 1 and is closed instead of pooled.
        const bool current = gen != s.generationOf.end() && gen->second == s.generation;
        auto& list = s.idle[conn->info().key];
        if (current && !conn->broken() && list.size() < kMaxIdlePerDatabase) {
            list.push_back(std::move(conn));
            return;
        }
        if (gen != s.generationOf.end())
            s.generationOf.erase(gen);
        closeOutside = std::move(conn);
    }
}

// Closes the idle connections and returns their number. Leased ones aren't counted; raising the
// generation makes Release close them when they come back.
int DBConnectionPool::DisconnectAll() {
    ForgetSetting();
    State& s = state();
    std::vector<std::unique_ptr<DBConnection>> closing;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.generation;
        for (auto& [key, list] : s.idle) {
            for (auto& c : list) {
                s.generationOf.erase(c.get());
                closing.push_back(std::move(c));
            }
        }
        s.idle.clear();
    }
    return static_cast<int>(closing.size());
}

void DBConnectionPool::ForgetSchemaChecks() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.schemaMutex);
    s.schemaChecked.clear();
}

std::size_t DBConnectionPool::idleCount() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::size_t n = 0;
    for (auto& [key, list] : s.idle) n += list.size();
    return n;
}

DBConnectionLease::~DBConnectionLease() {
    Return();
}

bool DBConnectionLease::Acquire(std::string* err) {
    // Given back first, so a lease never holds two connections and may get the same one again.
    Return();
    m_conn = DBConnectionPool::Instance().Acquire(err);
    return m_conn != nullptr;
}

void DBConnectionLease::Return() {
    if (m_conn)
        DBConnectionPool::Instance().Release(std::move(m_conn));
}

// An empty text removes the override, and the environment or the setting decides again. The inner
// block must end before DisconnectAll, which locks the same non-recursive mutex through
// ForgetSetting.
void SetDBConnectionString(const std::string& text) {
    {
        Choice& c = TheChoice();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.override = text;
    }
    DBConnectionPool::Instance().DisconnectAll();
}

// The first non-empty source wins: the override, the environment variable, the stored setting,
// then the default SQLite file.
std::string CurrentDBConnectionString() {
    Choice& c = TheChoice();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.override.empty())
            return c.override;
    }
    const char* env = std::getenv("UPD_DB");
    if (env != nullptr && env[0] != '\0')
        return env;
    const std::string home = platform::base::InstanceHome().string();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // The setting is read once per home, even when absent. A changed value is seen only after
        // DisconnectAll or a change of home.
        if (c.settingsHome != home || !c.setting) {
            std::string value;
            c.setting = QDPlatformInfo::getString(kDBSettingsSection, kDBConnectionValue, &value)
                            ? value
                            : std::string();
            c.settingsHome = home;
        }
        if (!c.setting->empty())
            return *c.setting;
    }
    return "sqlite3:" + DefaultDatabaseFile();
}

}  // namespace platform::db
