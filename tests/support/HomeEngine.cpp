#include "tests/support/HomeEngine.h"

#include <cstdlib>

#include "tests/support/Process.h"

namespace testsupport {

std::string PgConnection() {
    const char* pg = std::getenv("UPD_TEST_PG");
    return pg != nullptr ? pg : "";
}

std::string RecipeServer(Engine engine) {
    return engine == Engine::PostgreSQL ? PgConnection() : std::string();
}

std::string EngineName(const testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

std::string EngineSql(Engine engine, const std::filesystem::path& home,
                      const std::string& connection, const std::string& query) {
    // psql -X: no start-up file of the user changes what it prints.
    const auto r = engine == Engine::SQLite
                       ? RunCommand({"sqlite3", (home / "updatepatches.db").string(), query})
                       : RunCommand({"psql", "-X", "-At", connection, "-c", query});
    EXPECT_EQ(r.exitCode, 0) << query << "\n" << r.output;
    std::string out = r.output;
    out.erase(out.find_last_not_of('\n') + 1);
    return out;
}

}  // namespace testsupport
