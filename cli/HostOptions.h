// The command line of one host command, and the instance home it works on. Every command builds
// its options through this class, so that all of them refuse what they cannot use in one way:
//   - an unknown option, a missing value, an argument the command takes none of;
//   - a number that is not plain decimal digits (an optional '-') within the command's range:
//     "-1" is never wrapped into 65535 or 2^64-1, "12abc" and "" are refused;
//   - an empty text value.
// A refusal is one line on standard error, "<command>: <reason> (see 'upd-host <command> --help')",
// and exit status 2. --help prints the options and exits 0. The peer program uses the same class
// under its own program name.
//
// How a command uses it (a new command gets the same checks by doing the same):
//     HostOptions opts("events", "upd-host events: print the newest events, newest first");
//     long long last = 20;
//     opts.Home().Number("last", &last, 1, 100000, "how many events to print (default 20)");
//     if (auto exit = opts.Parse(args)) return *exit;
//     HomeLayout home;
//     if (auto exit = opts.OpenHome(HomeUse::ReadOnly, &home)) return *exit;
#pragma once

#include <boost/program_options.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "platform/db/connection/DBConnectInfo.h"

namespace host {

// What a command does with the instance home and its database.
enum class HomeUse {
    Create,     // makes the home and its database (init): the home need not be ready
    ReadWrite,  // a ready home; the database must exist and is opened for writing
    ReadOnly,   // a ready home; the database must exist and is opened read-only
};

class HostOptions {
  public:
    HostOptions(std::string command, std::string caption, std::string program = "upd-host");
    HostOptions(const HostOptions&) = delete;
    HostOptions& operator=(const HostOptions&) = delete;

    // --home DIR (default: the environment's UPD_HOME).
    HostOptions& Home();
    // An option without a value.
    HostOptions& Flag(const char* name, const char* help);
    // An option with a text value, which may not be empty.
    HostOptions& Text(const char* name, std::string* value, const char* help);
    // An option with a whole number from `min` to `max`.
    HostOptions& Number(const char* name, long long* value, long long min, long long max,
                        const char* help);
    // A required argument without an option name, in the order they are declared.
    HostOptions& Argument(const char* name, std::string* value, const char* help);
    // A positional argument that may be left out (then `value` stays as it was).
    HostOptions& OptionalArgument(const char* name, std::string* value, const char* help);
    // Makes the option declared last required.
    HostOptions& Required();
    // A paragraph --help prints after the options (what the command's settings mean, say).
    HostOptions& Note(std::string text);

    // Parses the command's arguments. Nothing when the command goes on; else the exit status
    // (0 after --help, 2 after a refusal, whose line is written).
    std::optional<int> Parse(const std::vector<std::string>& args);
    // Whether the option was given.
    bool Has(const char* name) const;

    // The home named by --home or UPD_HOME, made the process's instance home (the library finds
    // it through the platform and the environment), with the database access of `use`. Unless
    // `use` is Create or `needsDatabase` is false, the home's SQLite database must exist (only
    // init makes one). Nothing when the command goes on; else the exit status, with its one line
    // written.
    std::optional<int> OpenHome(HomeUse use, HomeLayout* home, bool needsDatabase = true) const;

    // The checks of OpenHome also refuse a database that cannot be reached, one written by a newer
    // program (a higher schema version), and, for ReadOnly, one that holds no schema; exit 1.

    // Writes "<command>: <text>" as one line to standard error (line breaks in the text become
    // spaces) and returns `status`.
    int Fail(const std::string& text, int status = 2) const;
    // A failure (status 1) whose reason the log tells: "<command>: <text> (see the log)", after
    // which the path of the log is always printed.
    int FailSeeLog(const std::string& text) const;
    // Whether a command of this process gave its reason through Fail: that line is the failure's
    // cause (FailureCause adds only where the log is, after a failure with status 1 whose reason
    // points to the log or whose run logged an error, and a full disk).
    static bool ReasonGiven();
    // The command name that reason line began with ("client show"); empty when none was given.
    static std::string ReasonCommand();
    // Whether that reason sent the operator to the log (FailSeeLog).
    static bool ReasonPointsToLog();

  private:
    std::optional<int> CheckDatabase(const platform::db::DBConnectInfo& info, HomeUse use) const;

    struct Check {
        std::string name;
        std::function<std::optional<std::string>(const std::string&)> apply;  // a reason
    };

    std::string m_command;
    std::string m_program;
    std::string m_last;  // the option declared last
    std::vector<std::string> m_required;
    boost::program_options::options_description m_options;
    boost::program_options::positional_options_description m_positional;
    std::vector<std::pair<std::string, std::string*>> m_arguments;
    std::vector<Check> m_checks;
    boost::program_options::variables_map m_values;
    std::string m_home;
    std::vector<std::string> m_notes;
};

}  // namespace host
