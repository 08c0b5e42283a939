/*
 * CopyPreparedHome turns a recipe into a store name, lets PreparedFolder find the folder or fill
 * it through MakeHome, copies the home inside it, and then rewrites what still names the original:
 * paths in settings.ini and rows in the database. On PostgreSQL the template's name is derived
 * from the recipe wherever it is needed, so making, checking and copying agree on it without
 * passing it along. The helper steps report failure as text, with an empty string for success.
 */
#include "tests/support/PreparedHome.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>

#include "tests/support/HomeEngine.h"
#include "tests/support/HostCommands.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Pads to 16 digits, so 255 gives "00000000000000ff"; the 17th character of the buffer is the
// terminating zero.
std::string Hex(std::size_t value) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016zx", value);
    return hex;
}

// The commands of a recipe as one text: recipes of one name in two test programs are told apart
// by their commands (and by how they run).
std::string CommandsText(const HomeRecipe& recipe) {
    // Each argument ends with a newline, so {"ab"} and {"a", "b"} give different texts. The
    // bracketed headings do the same for a command that moves from one list to another.
    std::string commands;
    for (const auto& argv : recipe.commands)
        for (const auto& arg : argv) commands += arg + "\n";
    // Side by side, the clients get their ids in another order.
    if (recipe.sideBySide)
        commands += "(side by side)\n";
    if (!recipe.afterwards.empty())
        commands += "(afterwards)\n";
    for (const auto& argv : recipe.afterwards)
        for (const auto& arg : argv) commands += arg + "\n";
    if (!recipe.tools.empty())
        commands += "(tools)\n";
    for (const auto& argv : recipe.tools)
        for (const auto& arg : argv) commands += arg + "\n";
    if (recipe.finish)
        commands += "(finish)\n" + recipe.finishName + "\n";
    return commands;
}

// The template database of a recipe on its server: one per recipe and server.
std::string TemplateDatabase(const HomeRecipe& recipe) {
    const std::string commands = CommandsText(recipe);
    // Hashing the connection string too gives each server its own name. CopyPreparedHome cuts off
    // this prefix by its length of 8, so the two must change together.
    return "upd_tpl_" +
           Hex(std::hash<std::string>{}(recipe.name + "\n" + commands + recipe.postgres));
}

std::string Quoted(const std::string& text) {
    // Doubles each single quote, as an SQL literal needs: it's becomes 'it''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The columns whose rows name the home's folders: init's settings, and the cache folder the
// download source names (a recipe's "download source" or download writes it).
const std::pair<const char*, const char*> kColumnsNamingTheHome[] = {
    {"APP_ClientProp", "attrVal"},
    {"VtGlobalParam", "value"},
    {"PatchDownloadConfig", "HVCacheDirectory"}};

// `text` with its "%s" replaced by `column`.
std::string WithColumn(std::string text, const std::string& column) {
    // The text must contain "%s"; without it, replace would throw on the npos position.
    text.replace(text.find("%s"), 2, column);
    return text;
}

// The statements that move the rows about the home's folders from `from` to `to`.
std::string MoveRowsSql(const std::string& from, const std::string& to) {
    // SQL substr counts from 1. With `from` "/a/b" (4 characters), substr(value, 5) of "/a/b/c" is
    // "/c", which is put behind `to`. The prefix test compares the first 5 characters with
    // "/a/b/", so "/a/bc" stays as it is, and a value equal to `from` is matched separately.
    // Comparing substrings also avoids LIKE, where "_" and "%" in a path would act as wildcards.
    const std::string keep = "substr(%s, " + std::to_string(from.size() + 1) + ")";
    const std::string prefix = "substr(%s, 1, " + std::to_string(from.size() + 1) + ")";
    std::string sql;
    for (const auto& [table, column] : kColumnsNamingTheHome) {
        sql += std::string("UPDATE ") + table + " SET " + column + " = " + Quoted(to) + " || " +
               WithColumn(keep, column) + " WHERE " + column + " = " + Quoted(from) + " OR " +
               WithColumn(prefix, column) + " = " + Quoted(from + "/") + ";\n";
    }
    return sql;
}

// The settings text with every mention of the folder `from` (as a whole path or a path's start)
// naming `to` instead.
std::string MovePaths(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        const std::size_t after = hit + from.size();
        // Only a hit that ends at one of these characters is the folder itself: with `from`
        // "/p/home", "/p/home/x" is moved and "/p/home2" is kept.
        const bool whole = after == text.size() || text[after] == '/' || text[after] == '\n' ||
                           text[after] == ' ' || text[after] == '\'';
        out += text.substr(at, hit - at) + (whole ? to : from);
        // The search goes on in the original text behind the hit, so a `to` that contains `from`
        // is not replaced again. `from` must not be empty, or the loop would not advance.
        at = after;
    }
    return out + text.substr(at);
}

// What a command that failed said, with its command line.
std::string Failure(const std::vector<std::string>& argv, const CommandResult& r) {
    std::string shown;
    for (const auto& a : argv) shown += " " + a;
    return "exit " + std::to_string(r.exitCode) + " from" + shown + ":\n" + r.output;
}

std::string Run(const std::vector<std::string>& argv) {
    const auto r = RunCommand(argv);
    return r.exitCode == 0 ? "" : Failure(argv, r);
}

std::string Psql(const std::string& connection, const std::string& sql) {
    // -X skips the user's psqlrc, which could change the behaviour or the output, and
    // ON_ERROR_STOP turns a failing statement into a non-zero exit code.
    return Run({PsqlProgram(), "-X", "-q", "-v", "ON_ERROR_STOP=1", connection, "-c", sql});
}

// Init's rows name the home in the places MoveRowsSql moves; a row elsewhere that named it
// would keep pointing at the prepared home in every copy, so making the home fails instead.
std::string CheckOnlyKnownRowsNameTheHome(const fs::path& root) {
    const auto dump = RunCommand({"sqlite3", (root / "updatepatches.db").string(), ".dump"});
    if (dump.exitCode != 0)
        return "sqlite3 .dump: " + dump.output;
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(root.string()) == std::string::npos)
            continue;
        bool moved = false;
        // rfind from position 0 is a starts-with test on the dump's INSERT lines. It looks at the
        // table and not at the column.
        for (const auto& [table, column] : kColumnsNamingTheHome)
            moved = moved || line.rfind(std::string("INSERT INTO ") + table + " ", 0) == 0;
        if (!moved)
            return "a row names the home where a copy would not move it: " + line;
    }
    return "";
}

std::string MakeHome(const std::string& hostProgram, const HomeRecipe& recipe,
                     const fs::path& folder) {
    // The home is a subfolder, so the store's mark file beside it does not end up in the copies.
    const fs::path root = folder / "home";
    std::vector<std::string> init = {hostProgram, "init", "--home", root.string()};
    if (!recipe.postgres.empty()) {
        // The name does not depend on the build of the programs, so a template from an earlier
        // build may still exist under it; it is dropped before the new one is created. FORCE ends
        // sessions still connected to it.
        const std::string tpl = TemplateDatabase(recipe);
        if (auto failed = Psql(recipe.postgres, "DROP DATABASE IF EXISTS " + tpl + " WITH (FORCE)");
            !failed.empty())
            return failed;
        if (auto failed = Psql(recipe.postgres, "CREATE DATABASE " + tpl); !failed.empty())
            return failed;
        init.insert(init.end(), {"--database", ConnectionToDatabase(recipe.postgres, tpl)});
    }
    if (auto failed = Run(init); !failed.empty())
        return failed;
    // Each argv is a copy, so the recipe keeps its placeholders. The search resumes behind the
    // inserted path, which is therefore not searched for the placeholder itself.
    for (auto argv : recipe.tools) {
        for (auto& arg : argv)
            for (auto at = arg.find(kHomeInTool); at != std::string::npos;
                 at = arg.find(kHomeInTool, at + root.string().size()))
                arg.replace(at, std::string(kHomeInTool).size(), root.string());
        if (auto failed = Run(argv); !failed.empty())
            return failed;
    }
    // Turns {"cert", "issue", "client-01"} into the host program, those three arguments, then
    // --home and the path. The argument is taken by value, so the recipe's lists stay unchanged.
    auto onHome = [&](std::vector<std::vector<std::string>> argvs) {
        for (auto& argv : argvs) {
            argv.insert(argv.begin(), hostProgram);
            argv.insert(argv.end(), {"--home", root.string()});
        }
        return argvs;
    };
    const auto commands = onHome(recipe.commands);
    if (recipe.sideBySide) {
        // Results come in the order of the commands, so index i names the right command line. All
        // have ended by now, and the first failure in recipe order is reported.
        const auto results = RunCommands(commands);
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].exitCode != 0)
                return Failure(commands[i], results[i]);
    } else {
        for (const auto& argv : commands)
            if (auto failed = Run(argv); !failed.empty())
                return failed;
    }
    for (const auto& argv : onHome(recipe.afterwards))
        if (auto failed = Run(argv); !failed.empty())
            return failed;
    if (recipe.finish)
        if (auto failed = recipe.finish(root); !failed.empty())
            return recipe.finishName + ": " + failed;
    // The check reads the SQLite file in the home, so it does not apply when the database is on a
    // server.
    return recipe.postgres.empty() ? CheckOnlyKnownRowsNameTheHome(root) : "";
}

bool TemplateStillThere(const HomeRecipe& recipe) {
    const auto r = RunCommand(
        {PsqlProgram(), "-X", "-At", recipe.postgres, "-c",
         "SELECT 1 FROM pg_database WHERE datname = " + Quoted(TemplateDatabase(recipe))});
    // With -At psql prints bare values, so one matching row is exactly "1" and a newline. A server
    // that cannot be asked counts as a missing template, and the home is then made anew.
    return r.exitCode == 0 && r.output == "1\n";
}

std::string NewDatabaseName() {
    static std::atomic<int> counter{0};
    std::random_device random;
    // The pid separates processes running at once, the counter separates calls within one, and the
    // random part helps against a leftover database from an earlier process with the same pid. The
    // result has only lower-case letters, digits and underscores, so it needs no quoting in SQL.
    return "upd_home_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(random() % 100000);
}

}  // namespace

CopiedHome CopyPreparedHome(const std::string& hostProgram, const HomeRecipe& recipe,
                            const fs::path& home) {
    CopiedHome copy;
    PreparedCheck check;
    std::string storeName =
        "home-" + recipe.name + "-" + Hex(std::hash<std::string>{}(CommandsText(recipe)));
    if (!recipe.postgres.empty()) {
        // The folder in the build tree can outlast the template on the server, and without the
        // template no copy could be made.
        check = [recipe](const fs::path&) { return TemplateStillThere(recipe); };
        storeName += "-pg-" + TemplateDatabase(recipe).substr(8);
    }
    // A change in the modification time of one of these files gives a new version of the folder,
    // so the home is made again.
    std::vector<fs::path> programs{hostProgram};
    for (const auto& argv : recipe.tools)
        if (!argv.empty())
            programs.push_back(argv.front());
    programs.insert(programs.end(), recipe.finishPrograms.begin(), recipe.finishPrograms.end());
    const fs::path folder = PreparedFolder(
        storeName, programs, [&](const fs::path& f) { return MakeHome(hostProgram, recipe, f); },
        check);
    if (folder.empty()) {
        copy.failure = "the home " + recipe.name + " could not be prepared";
        return copy;
    }
    const fs::path from = folder / "home";
    std::error_code ec;
    fs::copy(from, home, fs::copy_options::recursive, ec);
    if (ec) {
        copy.failure =
            "cannot copy " + from.string() + " to " + home.string() + ": " + ec.message();
        return copy;
    }
    // Done on the copy's own file, so the prepared home stays unchanged for the next test.
    std::string settings = MovePaths(ReadFile(home / "settings.ini"), from.string(), home.string());
    const std::string moveRows = MoveRowsSql(from.string(), home.string());
    if (recipe.postgres.empty()) {
        WriteFile(home / "settings.ini", settings);
        copy.failure = Run({"sqlite3", (home / "updatepatches.db").string(), moveRows});
        return copy;
    }
    const std::string tpl = TemplateDatabase(recipe);
    // Set before the database exists, so a caller can pass the copy to DropCopiedDatabase even
    // after a failure below; its IF EXISTS covers a database that was never created.
    copy.database = NewDatabaseName();
    copy.connection = ConnectionToDatabase(recipe.postgres, copy.database);
    // Built exactly as MakeHome built the --database argument, because the search below needs that
    // string to stand in the settings character for character.
    const std::string tplConnection = ConnectionToDatabase(recipe.postgres, tpl);
    const auto at = settings.find(tplConnection);
    if (at == std::string::npos) {
        copy.failure = "the prepared settings do not name the template database:\n" + settings;
        return copy;
    }
    settings.replace(at, tplConnection.size(), copy.connection);
    WriteFile(home / "settings.ini", settings);
    // One client makes the copy and moves its rows (\connect goes on to the new database on the
    // same server): each run of psql costs a start and a connection.
    copy.failure = Run(
        {PsqlProgram(), "-X", "-q", "-v", "ON_ERROR_STOP=1", recipe.postgres, "-c",
         "CREATE DATABASE " + copy.database + " TEMPLATE " + tpl + CopyStrategy(recipe.postgres),
         "-c", "\\connect " + copy.database, "-c", moveRows});
    return copy;
}

std::string ConnectionToDatabase(const std::string& connection, const std::string& database) {
    std::string out = connection;
    const auto at = out.find("dbname=");
    if (at == std::string::npos)
        return out + " dbname=" + database;
    // The value runs to the next space or the end, so it must not contain a space itself. "host=h
    // dbname=a user=u" with "b" gives "host=h dbname=b user=u".
    const auto end = out.find(' ', at);
    out.replace(at, (end == std::string::npos ? out.size() : end) - at, "dbname=" + database);
    return out;
}

std::string CopyStrategy(const std::string& server) {
    static std::mutex mutex;
    static std::map<std::string, std::string> known;
    std::lock_guard lock(mutex);
    // The entry starts out empty and stays so if the query fails, so a server is not asked twice.
    // The lock is held during the query, which makes other threads wait for the answer.
    auto [at, added] = known.try_emplace(server);
    if (added) {
        const auto r =
            RunCommand({PsqlProgram(), "-X", "-At", server, "-c", "SHOW server_version_num"});
        // The number is the major version times 10000 plus the minor one, so 15.2 reports 150002
        // and passes, while 14.9 reports 140009 and does not.
        if (r.exitCode == 0 && std::atoi(r.output.c_str()) >= 150000)
            at->second = " STRATEGY FILE_COPY";
    }
    return at->second;
}

// Connects through the recipe's own connection string, since a session cannot drop the database it
// is connected to. FORCE ends sessions a test left open. The outcome is not reported to the
// caller.
void DropCopiedDatabase(const HomeRecipe& recipe, const CopiedHome& copy) {
    if (!recipe.postgres.empty() && !copy.database.empty())
        Psql(recipe.postgres, "DROP DATABASE IF EXISTS " + copy.database + " WITH (FORCE)");
}

std::string CentralName() {
    const std::string name = MachineName();
    // "build7.example.org" gives "build7"; without a dot, find returns npos and substr keeps the
    // whole name.
    return name.substr(0, name.find('.'));
}

}  // namespace testsupport
