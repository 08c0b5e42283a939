/*
 * Gives a benchmark a database of its own and takes it away again. The constructor makes a
 * temporary folder, picks a SQLite file in it or a new PostgreSQL schema, points the process at
 * that and creates the tables; the first failure stops it with the reason in m_error. Instance
 * home and connection string are process-wide, so objects must not overlap.
 */
#include "BenchDatabase.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/schema/DBSchema.h"

using namespace platform::db;

namespace {

bool Run(const std::string& connection, const std::string& sql, std::string* err) {
    DBConnectInfo info;
    if (!ParseConnectionString(connection, &info, err))
        return false;
    auto conn = DBConnection::Open(info, err);
    return conn && conn->Execute(sql, {}, nullptr, err) == DB_SUCCESS;
}

}  // namespace

BenchDatabase::BenchDatabase(Engine engine) : m_engine(engine) {
    char tmpl[] = "/tmp/upd-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        m_error = "no temporary folder";
        return;
    }
    m_folder = tmpl;
    platform::base::SetInstanceHome(m_folder);
    if (engine == Engine::SQLite) {
        m_connection = "sqlite3:" + m_folder + "/updatepatches.db";
    } else {
        const char* pg = std::getenv("UPD_TEST_PG");
        if (pg == nullptr || pg[0] == '\0') {
            m_error = "UPD_TEST_PG is not set";
            return;
        }
        m_schema = "upd_bench_" + std::to_string(getpid());
        if (!Run(pg, "CREATE SCHEMA " + m_schema, &m_error))
            return;
        // The search path makes unqualified table names resolve to this schema on each connection
        // opened with the string.
        m_connection = std::string(pg) + " options='-csearch_path=" + m_schema + "'";
    }
    SetDBConnectionString(m_connection);
    DBConnectionPool::Instance().ForgetSchemaChecks();
    DBConnectInfo info;
    if (!ParseConnectionString(m_connection, &info, &m_error))
        return;
    auto conn = DBConnection::Open(info, &m_error);
    m_ok = conn && EnsureSchema(*conn, &m_error) == DB_SUCCESS;
}

// Pooled connections are closed before the schema is dropped and the folder deleted, so none still
// uses them.
BenchDatabase::~BenchDatabase() {
    SetDBConnectionString("");
    DBConnectionPool::Instance().DisconnectAll();
    std::string err;
    if (!m_schema.empty())
        Run(std::getenv("UPD_TEST_PG"), "DROP SCHEMA " + m_schema + " CASCADE", &err);
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    platform::base::SetInstanceHome({});
}

// Opens a connection for this one statement, so a transaction cannot span two calls.
bool BenchDatabase::Exec(const std::string& sql) {
    return Run(m_connection, sql, &m_error);
}
