// The database engines of the tests that run upd-host on a home: SQLite (the database file in
// the home) always, PostgreSQL when the environment's UPD_TEST_PG names a server (scripts/test
// starts a throwaway one); the cases on PostgreSQL skip themselves without one. The rows such a
// test checks are read back with the engine's own command-line client, never with our code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

enum class Engine { SQLite, PostgreSQL };

// The PostgreSQL server of the tests (UPD_TEST_PG), or "" when none is up.
std::string PgConnection();

// What HomeRecipe::postgres holds for a home on `engine`: "" on SQLite.
std::string RecipeServer(Engine engine);

// "SQLite" or "PostgreSQL", the names of the cases of each engine.
std::string EngineName(const testing::TestParamInfo<Engine>& info);

// The psql client to run: the program the "psql" on PATH runs, named directly when that is a
// script choosing among installed versions (Debian's wrapper, a Perl start that costs as much as
// the query), else "psql". Found once per process.
std::string PsqlProgram();

// The answer of the engine's own client (sqlite3 on the home's database file, psql on
// `connection`) to `query`: rows on lines, columns separated by '|', no final line break.
// A query the client refuses fails the test.
std::string EngineSql(Engine engine, const std::filesystem::path& home,
                      const std::string& connection, const std::string& query);

}  // namespace testsupport

// Skips a case on PostgreSQL when no server is up.
#define UPD_SKIP_WITHOUT_ENGINE(engine)                                                         \
    do {                                                                                        \
        if ((engine) == testsupport::Engine::PostgreSQL && testsupport::PgConnection().empty()) \
            GTEST_SKIP() << "no PostgreSQL server (UPD_TEST_PG)";                               \
    } while (0)

// Runs every case of a TEST_P fixture (parameter Engine) on both engines.
#define UPD_HOME_ENGINES(Fixture)                                                      \
    INSTANTIATE_TEST_SUITE_P(                                                          \
        Engines, Fixture,                                                              \
        testing::Values(testsupport::Engine::SQLite, testsupport::Engine::PostgreSQL), \
        testsupport::EngineName)
