// One database per test, on each engine under test: SQLite always, PostgreSQL when the
// environment's UPD_TEST_PG holds a connection string (scripts/test starts a throwaway server).
// On PostgreSQL every test gets a database of its own, so parallel test processes never meet.
// Each is a copy of a database that holds the schema already (a file on SQLite, a template
// database on PostgreSQL), made once per build of the test program: creating the schema takes
// a second or more in a sanitized build, copying it a fraction of that.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection/DBConnection.h"
#include "platform/db/statement/DBValue.h"
#include "tests/support/TempDir.h"

namespace dbtest {

enum class Engine { SQLite, PostgreSQL };

// The engines the database tests run on.
std::vector<Engine> EnginesUnderTest();
std::string EngineName(const testing::TestParamInfo<Engine>& info);

class DbEngineTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override;
    void TearDown() override;

    bool onPostgres() const { return GetParam() == Engine::PostgreSQL; }
    // The connection string the code under test uses.
    const std::string& connectionString() const { return m_connection; }
    const testsupport::TempDir& home() const { return *m_home; }

    // Statements on a connection of the test's own (not the pool's).
    void Exec(const std::string& sql, const std::vector<platform::db::DBValue>& params = {});
    platform::db::DBRows Query(const std::string& sql,
                               const std::vector<platform::db::DBValue>& params = {});
    int64_t QueryInt(const std::string& sql, const std::vector<platform::db::DBValue>& params = {});
    // That connection, for the library's own calls (the settings an operator stores, say).
    platform::db::DBConnection& direct() { return *m_direct; }

    // Fills the database with the sample domain (tools/sampledomain/SampleDomain.h).
    void SeedFixture();

    // The answer of the engine's own command-line client (sqlite3 or psql) to one query, rows on
    // lines, columns separated by '|'.
    std::string CliQuery(const std::string& sql);

  private:
    std::unique_ptr<testsupport::TempDir> m_home;
    std::string m_connection;
    std::string m_database;  // on PostgreSQL, the test's database
    std::unique_ptr<platform::db::DBConnection> m_direct;
};

}  // namespace dbtest

#define UPD_DB_ENGINES(Fixture)                                                               \
    INSTANTIATE_TEST_SUITE_P(Engines, Fixture, testing::ValuesIn(dbtest::EnginesUnderTest()), \
                             dbtest::EngineName)
