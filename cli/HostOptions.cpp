/*
 * Turns a command's argument list into values and an opened instance home, or into one refusal
 * line and an exit status; an empty optional means that the command goes on. The declaring calls
 * fill the option table and the lists of checks, required names and positional arguments, which
 * Parse then walks, so they come before it. OpenHome comes after Parse, since it works on the home
 * that Parse stored, and passes a database that must already exist to CheckDatabase. Refusals end
 * in Fail, which prints the line and records in process-wide state that a reason was given, for
 * the static getters to report.
 */
#include "cli/HostOptions.h"

#include <atomic>
#include <mutex>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/HomeAccess.h"
#include "platform/base/InstanceHome.h"
#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/db/connection/DBConnectInfo.h"
#include "platform/db/connection/DBConnection.h"
#include "platform/db/schema/DBSchema.h"

namespace po = boost::program_options;

namespace host {
namespace {

// Plain decimal digits with an optional leading '-'; nothing for anything else or out of range.
std::optional<long long> ParseWholeNumber(const std::string& text, long long min, long long max) {
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return std::nullopt;
    // from_chars stops at the first character it cannot use without failing, so comparing ptr with
    // end is what refuses "12abc" (it stops after 12). Too many digits for a long long give an
    // error in ec, not a wrapped value.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace

HostOptions::HostOptions(std::string command, std::string caption, std::string program)
    : m_command(std::move(command)), m_program(std::move(program)), m_options(caption) {
    m_options.add_options()("help,h", "show this help");
}

HostOptions& HostOptions::Home() {
    // The option table keeps a pointer to m_home, which ties it to this object; in a copy it would
    // still write into the first object's member.
    m_options.add_options()("home", po::value(&m_home), "the home folder (default: $UPD_HOME)");
    m_checks.push_back({"home", [](const std::string& v) -> std::optional<std::string> {
                            if (v.empty())
                                return std::string("--home needs a folder");
                            return std::nullopt;
                        }});
    return *this;
}

HostOptions& HostOptions::Note(std::string text) {
    m_notes.push_back(std::move(text));
    return *this;
}

// Marks the name kept by the last Flag, Text or Number call. Home and the two argument methods
// leave m_last alone, so this call belongs directly after the option it is meant for.
HostOptions& HostOptions::Required() {
    m_required.push_back(m_last);
    return *this;
}

HostOptions& HostOptions::Flag(const char* name, const char* help) {
    m_last = name;
    m_options.add_options()(name, help);
    return *this;
}

HostOptions& HostOptions::Text(const char* name, std::string* value, const char* help) {
    m_last = name;
    m_options.add_options()(name, po::value(value), help);
    const std::string option = name;
    m_checks.push_back({option, [option](const std::string& v) -> std::optional<std::string> {
                            if (v.empty())
                                return "--" + option + " needs a value";
                            return std::nullopt;
                        }});
    return *this;
}

HostOptions& HostOptions::Number(const char* name, long long* value, long long min, long long max,
                                 const char* help) {
    m_last = name;
    // Declared as text so that Boost does no number conversion of its own; the check below gets
    // the characters as typed.
    m_options.add_options()(name, po::value<std::string>(), help);
    const std::string option = name;
    // The check also does the storing: *value is written only after the text has passed, so a
    // missing or refused option leaves the caller's default. With the range 1 to 100000, "250"
    // stores 250, while "0" and "2x" give the reason. The pointer must stay valid until Parse has
    // run.
    m_checks.push_back(
        {option, [option, value, min, max](const std::string& v) -> std::optional<std::string> {
             const auto number = ParseWholeNumber(v, min, max);
             if (!number)
                 return "--" + option + " takes a whole number from " + std::to_string(min) +
                        " to " + std::to_string(max) + ", not '" + v + "'";
             *value = *number;
             return std::nullopt;
         }});
    return *this;
}

HostOptions& HostOptions::Argument(const char* name, std::string* value, const char* help) {
    m_options.add_options()(name, po::value(value), help);
    m_positional.add(name, 1);
    m_arguments.emplace_back(name, value);
    return *this;
}

// Not entered in m_arguments, which is why Parse accepts its absence; Has tells an absent argument
// from an empty one.
HostOptions& HostOptions::OptionalArgument(const char* name, std::string* value, const char* help) {
    m_options.add_options()(name, po::value(value), help);
    m_positional.add(name, 1);
    return *this;
}

std::optional<int> HostOptions::Parse(const std::vector<std::string>& args) {
    try {
        // With a positional description (possibly empty), a word the command takes no argument
        // for is an error instead of being dropped.
        po::store(po::command_line_parser(args).options(m_options).positional(m_positional).run(),
                  m_values);
        // Copies the parsed strings to the addresses given at declaration, m_home among them;
        // without it OpenHome would see an empty home. Numbers are written by their checks
        // instead.
        po::notify(m_values);
    } catch (const po::error& e) {
        return Fail(e.what());
    }
    // Help is answered before the checks, so it works although required options or arguments are
    // missing.
    if (m_values.count("help")) {
        std::cout << m_options;
        for (const std::string& note : m_notes) std::cout << "\n" << note << "\n";
        return 0;
    }
    for (const Check& check : m_checks) {
        if (!m_values.count(check.name))
            continue;
        const po::variable_value& v = m_values[check.name];
        const std::string text = v.value().type() == typeid(std::string) ? v.as<std::string>() : "";
        if (auto reason = check.apply(text))
            return Fail(*reason);
    }
    for (const std::string& name : m_required) {
        if (!m_values.count(name))
            return Fail("--" + name + " is required");
    }
    for (const auto& [name, value] : m_arguments) {
        if (!m_values.count(name))
            return Fail("the " + name + " is missing");
    }
    return std::nullopt;
}

bool HostOptions::Has(const char* name) const {
    return m_values.count(name) > 0;
}

// No home given, or one that is not initialised, ends with status 2; a home or database that
// cannot be used ends with 1. *home is written once the home itself has passed, so it may already
// be set when a database check refuses.
std::optional<int> HostOptions::OpenHome(HomeUse use, HomeLayout* home, bool needsDatabase) const {
    auto resolved = ResolveHome(m_home);
    if (!resolved)
        return Fail("no home given (--home DIR or UPD_HOME)");
    std::error_code ec;
    // A home this user may not enter looks missing from here: it is told as what it is.
    if (auto why = WhyHomeCannotBeRead(resolved->root))
        return Fail(*why, 1);
    if (use != HomeUse::Create && !std::filesystem::exists(resolved->readyMarker(), ec))
        return Fail("no instance home at " + resolved->root.string() +
                    " (run 'upd-host init --home DIR' first)");
    *home = *resolved;
    platform::base::SetInstanceHome(home->root);
    // The last argument 1 overwrites, so --home wins over an inherited UPD_HOME for whatever reads
    // the environment later, child processes included.
    setenv("UPD_HOME", home->root.c_str(), 1);
    switch (use) {
        case HomeUse::Create:
            platform::db::SetDBAccess(platform::db::DBAccess::CreateReadWrite);
            break;
        case HomeUse::ReadWrite:
            platform::db::SetDBAccess(platform::db::DBAccess::ReadWrite);
            break;
        case HomeUse::ReadOnly:
            platform::db::SetDBAccess(platform::db::DBAccess::ReadOnly);
            break;
    }
    // A home that is being created may have no database yet, and the checks below would refuse it.
    if (use == HomeUse::Create || !needsDatabase)
        return std::nullopt;
    platform::db::DBConnectInfo info;
    std::string why;
    if (!platform::db::ParseConnectionString(platform::db::CurrentDBConnectionString(), &info,
                                             &why))
        return Fail("the database setting is unusable: " + why, 1);
    // An in-memory database has no file, and only a SQLite target is treated as a path. Something
    // other than a regular file, such as a folder, is refused here as well.
    if (info.engine == platform::db::DBEngine::SQLite && info.target != ":memory:" &&
        !std::filesystem::is_regular_file(info.target, ec))
        return Fail("the database " + info.target +
                        " does not exist (run 'upd-host init --home DIR --force' to make it)",
                    1);
    return CheckDatabase(info, use);
}

std::optional<int> HostOptions::CheckDatabase(const platform::db::DBConnectInfo& info,
                                              HomeUse use) const {
    // The database must answer, and hold a schema this program knows: a newer program's
    // database is neither read with the wrong shape nor written.
    const std::string what = info.engine == platform::db::DBEngine::SQLite
                                 ? "the database " + info.target
                                 : std::string("the PostgreSQL database of the home");
    std::string why;
    // A database file this user may not read (init makes the home's files its owner's only) is
    // told as such, as a home it may not enter is, rather than as the engine's "unable to open".
    // The engine opens the write-ahead log and its index beside the file as well.
    if (info.engine == platform::db::DBEngine::SQLite)
        for (const char* part : {"", "-wal", "-shm"})
            if (auto unreadable = WhyFileCannotBeRead(info.target + part, "the database file"))
                return Fail(*unreadable +
                                "; run the command as a user who may read it (a user who only "
                                "reads the home needs to read its folder, settings.ini, the "
                                "database files and the software cache)",
                            1);
    auto conn = platform::db::DBConnection::Open(info, &why);
    if (!conn)
        return Fail("cannot reach " + what + ": " + why, 1);
    int version = 0;
    if (platform::db::ReadSchemaVersion(*conn, &version, &why) != platform::db::DB_SUCCESS)
        return Fail("cannot read the schema of " + what + ": " + why, 1);
    // Equal and lower versions go on: with kDBSchemaVersion at 7, a stored 8 is refused, while 7
    // and 6 are accepted.
    if (version > platform::db::kDBSchemaVersion)
        return Fail(what + " has schema version " + std::to_string(version) +
                        ", newer than this program's " +
                        std::to_string(platform::db::kDBSchemaVersion) +
                        " (use the newer program that wrote it)",
                    1);
    // Version 0 stands for a database without a schema. A ReadWrite command goes on with it; a
    // ReadOnly one stops here, before its queries could meet missing tables.
    if (version == 0 && use == HomeUse::ReadOnly)
        return Fail(what + " holds no schema (run 'upd-host init --home DIR --force' to make it)",
                    1);
    return std::nullopt;
}

namespace {
// Set once a command of the process refused through Fail, with the name it wrote its line under;
// read when the process ends.
std::atomic<bool> g_reasonGiven{false};
std::atomic<bool> g_reasonPointsToLog{false};
std::mutex g_reasonMutex;
std::string g_reasonCommand;
}  // namespace

bool HostOptions::ReasonGiven() {
    return g_reasonGiven.load();
}

bool HostOptions::ReasonPointsToLog() {
    return g_reasonPointsToLog.load();
}

// The flag is raised before Fail sets g_reasonGiven, so a thread that sees the reason of this call
// also sees that it points to the log. It is not cleared again.
int HostOptions::FailSeeLog(const std::string& text) const {
    g_reasonPointsToLog.store(true);
    return Fail(text + " (see the log)", 1);
}

std::string HostOptions::ReasonCommand() {
    std::lock_guard<std::mutex> lock(g_reasonMutex);
    return g_reasonCommand;
}

int HostOptions::Fail(const std::string& text, int status) const {
    {
        // The name is stored before g_reasonGiven is set, so whoever sees the flag finds a name. A
        // later refusal replaces it.
        std::lock_guard<std::mutex> lock(g_reasonMutex);
        g_reasonCommand = m_command;
    }
    g_reasonGiven.store(true);
    // One line, whatever the reason holds (a driver's message may span several).
    std::string line;
    // A blank is added only after a non-blank, so runs shrink to one space and leading ones
    // vanish; the loop below drops a trailing one. "a", CR, LF, two spaces, "b" and a space become
    // "a b".
    for (char c : text) {
        const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // A reason may carry a peer's or a file's text: its other control characters are shown, not
    // sent to the terminal.
    std::cerr << m_command << ": " << platform::base::PrintableText(line);
    if (status == 2)
        std::cerr << " (see '" << m_program << " " << m_command << " --help')";
    std::cerr << "\n";
    return status;
}

}  // namespace host
