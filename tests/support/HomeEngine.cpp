/*
 * Selects the database engine for tests and queries it through its command-line client.
 * `PgConnection` reads the server from the environment, and `EngineSql` picks sqlite3 or the
 * client found by `PsqlProgram`, returning the output as text.
 */
#include "tests/support/HomeEngine.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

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

std::string PsqlProgram() {
    static std::once_flag once;
    // This value stays in place whenever the lookup below gives up early.
    static std::string program = "psql";
    std::call_once(once, [] {
        // "psql (PostgreSQL) 15.18 (Debian ...)": the client of major version 15 is the one run.
        const auto version = RunCommand({"psql", "--version"});
        const std::string prefix = "psql (PostgreSQL) ";
        if (version.exitCode != 0 || version.output.rfind(prefix, 0) != 0)
            return;
        const std::string number = version.output.substr(prefix.size());
        // For "15.18 (Debian ...)" the first character that is no digit is at index 2, so the
        // major version is "15".
        const std::string major = number.substr(0, number.find_first_not_of("0123456789"));
        const std::string direct = "/usr/lib/postgresql/" + major + "/bin/psql";
        if (!major.empty() && ::access(direct.c_str(), X_OK) == 0)
            program = direct;
    });
    return program;
}

std::string EngineSql(Engine engine, const std::filesystem::path& home,
                      const std::string& connection, const std::string& query) {
    // psql -X: no start-up file of the user changes what it prints.
    const auto r = engine == Engine::SQLite
                       ? RunCommand({"sqlite3", (home / "updatepatches.db").string(), query})
                       : RunCommand({PsqlProgram(), "-X", "-At", connection, "-c", query});
    // A failed check does not stop the function, so the caller then gets the client's error output
    // as the answer.
    EXPECT_EQ(r.exitCode, 0) << query << "\n" << r.output;
    std::string out = r.output;
    // When the output is empty or only line breaks, the search gives npos. Adding 1 wraps to 0,
    // and everything is erased.
    out.erase(out.find_last_not_of('\n') + 1);
    return out;
}

}  // namespace testsupport
