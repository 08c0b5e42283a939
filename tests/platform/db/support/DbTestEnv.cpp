#include "tests/platform/db/support/DbTestEnv.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "platform/base/InstanceHome.h"
#include "platform/db/DBConnectInfo.h"
#include "platform/db/DBConnectionPool.h"
#include "platform/db/DBSchema.h"
#include "platform/db/DBStatus.h"
#include "tests/platform/db/support/FixtureData.h"
#include "tests/support/Process.h"

using namespace platform::db;

namespace dbtest {
namespace {

std::string PgBase() {
    const char* pg = std::getenv("UPD_TEST_PG");
    return pg ? pg : "";
}

std::string UniqueSchemaName() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    return "upd_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(rd() % 100000);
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
        m_connection = "sqlite3:" + (m_home->path() / "updatepatches.db").string();
    } else {
        m_schema = UniqueSchemaName();
        auto admin = OpenDirect(PgBase());
        ASSERT_NE(admin, nullptr);
        std::string err;
        ASSERT_EQ(admin->Execute("CREATE SCHEMA " + m_schema, {}, nullptr, &err), DB_SUCCESS)
            << err;
        m_connection = PgBase() + " options='-csearch_path=" + m_schema + "'";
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
    if (!m_schema.empty()) {
        auto admin = OpenDirect(PgBase());
        std::string err;
        if (admin)
            admin->Execute("DROP SCHEMA " + m_schema + " CASCADE", {}, nullptr, &err);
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
    ASSERT_TRUE(dbtest::SeedFixture(*m_direct, m_home->str(), &err)) << err;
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
