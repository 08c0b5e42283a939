#include "tests/platform/db/support/DbTestEnv.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/db/schema/DBSchema.h"
#include "platform/db/schema/DBSchemaRegistry.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tools/sampledomain/SampleDomain.h"

using namespace platform::db;

namespace dbtest {
namespace {

std::string PgBase() {
    const char* pg = std::getenv("UPD_TEST_PG");
    return pg ? pg : "";
}

std::string UniqueDatabaseName() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return "upd_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
}

std::string Hex(std::size_t value) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", value);
    return hex;
}

std::unique_ptr<DBConnection> OpenDirect(const std::string& text) {
    DBConnectInfo info;
    std::string err;
    if (!ParseConnectionString(text, &info, &err)) {
        ADD_FAILURE() << err;
        return nullptr;
    }
    auto conn = DBConnection::Open(info, &err);
    if (!conn)
        ADD_FAILURE() << "cannot open " << RedactConnectionString(text) << ": " << err;
    return conn;
}

// The tables this program has registered, as one key: a template made for other tables is
// another template.
std::string RegisteredSchemaKey() {
    std::string all;
    for (const DBObjectDesc* d : RegisteredTables()) {
        all += CreateTableSql(*d, DBEngine::SQLite) + ";";
        for (const auto& ix : CreateIndexSql(*d)) all += ix + ";";
    }
    return Hex(std::hash<std::string>{}(all));
}

// A SQLite database with the registered schema, made once per build of this test program and
// per set of registered tables: creating the whole schema takes about a second in a sanitized
// build, copying a file a few milliseconds. Empty when it cannot be made.
std::filesystem::path SQLiteSchemaTemplate() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const auto folder = testsupport::PreparedFolder(
        "sqlite-schema-" + self.filename().string() + "-" + RegisteredSchemaKey(), {self},
        [](const std::filesystem::path& f) -> std::string {
            const std::string file = (f / "updatepatches.db").string();
            auto conn = OpenDirect("sqlite3:" + file);
            if (!conn)
                return "cannot open " + file;
            std::string err;
            if (EnsureSchema(*conn, &err) != DB_SUCCESS)
                return err;
            conn.reset();  // the last connection's close folds the write-ahead log in
            if (std::filesystem::exists(file + "-wal"))
                return "the write-ahead log of " + file + " outlived its connection";
            return "";
        });
    return folder.empty() ? folder : folder / "updatepatches.db";
}

// The server's connection of this test process, opened on first use and kept: every test on
// PostgreSQL copies a database and drops it again, and a connection costs the server a process
// of its own each time. Reopened when the server dropped it.
DBConnection* Admin() {
    static std::unique_ptr<DBConnection> admin;
    DBRows rows;
    std::string err;
    if (admin && admin->Execute("SELECT 1", {}, &rows, &err) != DB_SUCCESS)
        admin.reset();
    if (!admin)
        admin = OpenDirect(PgBase());
    return admin.get();
}

bool DatabaseExists(DBConnection& admin, const std::string& name) {
    DBRows rows;
    std::string err;
    return admin.Execute("SELECT 1 FROM pg_database WHERE datname = ?", {DBValue::Text(name)},
                         &rows, &err) == DB_SUCCESS &&
           !rows.empty();
}

// The PostgreSQL counterpart of SQLiteSchemaTemplate: a template database on the server, made
// once per build of this test program, per set of registered tables and per server; each test
// copies it into a database of its own. Empty when it cannot be made.
std::string PgSchemaTemplate() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string key = RegisteredSchemaKey() + "-" + Hex(std::hash<std::string>{}(PgBase()));
    const std::string name =
        "upd_schema_" + Hex(std::hash<std::string>{}(self.string() + "\n" + key));
    const auto folder = testsupport::PreparedFolder(
        "pg-schema-" + self.filename().string() + "-" + key, {self},
        [&](const std::filesystem::path&) -> std::string {
            auto* admin = Admin();
            if (!admin)
                return "cannot reach the server";
            std::string err;
            if (admin->Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", {}, nullptr,
                               &err) != DB_SUCCESS ||
                admin->Execute("CREATE DATABASE " + name, {}, nullptr, &err) != DB_SUCCESS)
                return err;
            auto conn = OpenDirect(testsupport::ConnectionToDatabase(PgBase(), name));
            if (!conn)
                return "cannot open " + name;
            if (EnsureSchema(*conn, &err) != DB_SUCCESS)
                return err;
            return "";
        },
        [&](const std::filesystem::path&) {
            auto* admin = Admin();
            return admin && DatabaseExists(*admin, name);
        });
    return folder.empty() ? "" : name;
}

}  // namespace

std::vector<Engine> EnginesUnderTest() {
    std::vector<Engine> out{Engine::SQLite};
    if (!PgBase().empty())
        out.push_back(Engine::PostgreSQL);
    return out;
}

std::string EngineName(const testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void DbEngineTest::SetUp() {
    m_home = std::make_unique<testsupport::TempDir>();
    platform::base::SetInstanceHome(m_home->path());
    if (GetParam() == Engine::SQLite) {
        const auto file = m_home->path() / "updatepatches.db";
        m_connection = "sqlite3:" + file.string();
        // A copy of a database with the schema; EnsureSchema below then finds it current.
        const auto schema = SQLiteSchemaTemplate();
        ASSERT_FALSE(schema.empty());
        std::filesystem::copy_file(schema, file);
    } else {
        // A database of the test's own, copied from one with the schema.
        const std::string schema = PgSchemaTemplate();
        ASSERT_FALSE(schema.empty());
        auto* admin = Admin();
        ASSERT_NE(admin, nullptr);
        m_database = UniqueDatabaseName();
        std::string err;
        ASSERT_EQ(admin->Execute("CREATE DATABASE " + m_database + " TEMPLATE " + schema +
                                     testsupport::CopyStrategy(PgBase()),
                                 {}, nullptr, &err),
                  DB_SUCCESS)
            << err;
        m_connection = testsupport::ConnectionToDatabase(PgBase(), m_database);
    }
    SetDBConnectionString(m_connection);
    DBConnectionPool::Instance().ForgetSchemaChecks();
    m_direct = OpenDirect(m_connection);
    ASSERT_NE(m_direct, nullptr);
    std::string err;
    ASSERT_EQ(EnsureSchema(*m_direct, &err), DB_SUCCESS) << err;
}

void DbEngineTest::TearDown() {
    m_direct.reset();
    SetDBConnectionString("");
    DBConnectionPool::Instance().DisconnectAll();
    if (!m_database.empty()) {
        auto* admin = Admin();
        std::string err;
        if (admin)
            admin->Execute("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)", {}, nullptr,
                           &err);
    }
    platform::base::SetInstanceHome({});
    m_home.reset();
}

void DbEngineTest::Exec(const std::string& sql, const std::vector<DBValue>& params) {
    std::string err;
    ASSERT_EQ(m_direct->Execute(sql, params, nullptr, &err), DB_SUCCESS) << sql << ": " << err;
}

DBRows DbEngineTest::Query(const std::string& sql, const std::vector<DBValue>& params) {
    std::string err;
    DBRows rows;
    EXPECT_EQ(m_direct->Execute(sql, params, &rows, &err), DB_SUCCESS) << sql << ": " << err;
    return rows;
}

int64_t DbEngineTest::QueryInt(const std::string& sql, const std::vector<DBValue>& params) {
    DBRows rows = Query(sql, params);
    int64_t v = -1;
    if (rows.empty() || rows[0].empty() || !rows[0][0].toInt(&v)) {
        ADD_FAILURE() << "no integer from " << sql;
    }
    return v;
}

void DbEngineTest::SeedFixture() {
    std::string err;
    ASSERT_TRUE(sampledomain::SeedSampleDomain(*m_direct, m_home->str(), &err)) << err;
}

std::string DbEngineTest::CliQuery(const std::string& sql) {
    testsupport::CommandResult r;
    if (GetParam() == Engine::SQLite) {
        r = testsupport::RunCommand(
            {"sqlite3", (m_home->path() / "updatepatches.db").string(), sql});
    } else {
        r = testsupport::RunCommand({"psql", m_connection, "-X", "-A", "-t", "-q", "-c", sql});
    }
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

}  // namespace dbtest
