// host settings show|set: the values an operator chooses that the system reads from the database,
// by name, so that no one edits the database by hand:
//   "Use New Download"  the download model (0 old, 1 new: release 16 and up as side-by-side
//                       media); the suite's global parameter of that name
//   central version     the service pack the central server runs, as its media folder names it
//                       (SP<n>_<transaction>_R<revision>); kept on the central server's
//                       installed-package records, against which every client's baseline is
//                       computed, so setting it re-evaluates the baselines
//   central address     the network name under which the central server reaches its own
//                       communication service (cache requests of the sync-up go there)
//   central port        that service's port; "default" leaves it to the system's (8400)
// A value the system cannot use is refused with the reason (exit status 2); nothing is written.
#include <iomanip>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/HostNameCheck.h"
#include "host/console/TablePrinter.h"
#include "host/home/HomeDatabase.h"
#include "platform/base/PrintableText.h"
#include "src/db/operator/OperatorSettings.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/shared/records/BaselineStatus.h"

namespace host {
namespace {

using platform::db::DBConnection;
using upd::db::kDownloadModelSetting;

// The outcome of reading or writing one setting: a refusal or failure is its exit status (2 for
// a value the system cannot use, 1 for the database) and its reason.
struct Outcome {
    // Show and Set pass a non-zero status straight to opts.Fail, with text as the message; at 0,
    // text is what gets printed.
    int status = 0;
    std::string text;  // the value as 'set' takes it, what was done, or why not
    // May stay empty: Show then prints the setting's general meaning in that column instead.
    std::string note;  // what a shown value means
};

// Status 2. The setters return this before their first database call, which is what keeps a
// refused value from changing anything.
Outcome Refused(std::string why) {
    return {2, std::move(why), ""};
}
// Status 1. Also used when a store succeeded but touched no record, so that a change without
// effect is not reported as done.
Outcome Failed(const std::string& what, const std::string& why) {
    return {1, what + ": " + why, ""};
}
Outcome Done(std::string what) {
    return {0, std::move(what), ""};
}

// --- "Use New Download" ---------------------------------------------------------------------

Outcome ShowDownloadModel(DBConnection& db) {
    std::string value, why;
    if (!upd::db::ReadDownloadModel(db, &value, &why))
        return Failed("cannot read the download model", why);
    // Judged on the raw stored value, while the text shown below is a printable form of it; an
    // unset value is shown as "0", which 'set' accepts.
    const bool on = upd::db::IsNewDownloadModel(value);
    return {0, value.empty() ? std::string("0") : platform::base::PrintableText(value),
            std::string(value.empty() ? "not set: " : "") +
                (on ? "the new model, release 16 and up read as side-by-side media"
                    : "the old model, release folders per operating system")};
}

// The comparison is exact, so "01" or "1 " is refused rather than trimmed or converted. Past this
// check the value can be just "0" or "1", which lets the closing message choose between two words.
Outcome SetDownloadModel(DBConnection& db, const std::string& value) {
    if (value != "0" && value != "1")
        return Refused(
            "\"Use New Download\" is 0 (the old download model) or 1 (the new one), "
            "not '" +
            platform::base::PrintableText(value) + "'");
    std::string why;
    if (!upd::db::StoreDownloadModel(db, value, &why))
        return Failed("cannot store the download model", why);
    return Done(std::string("\"Use New Download\" is ") + value + "; processes started from now " +
                "on use the " + (value == "1" ? "new" : "old") +
                " download model (run 'upd-host sync-cache' to read the cache under it)");
}

// --- central version ------------------------------------------------------------------------

// A service pack as its media folder names it: SP<major>[<letter>]_<transaction>_R<revision>,
// optionally followed by _CU<pack>_<transaction>. The parts the records keep separately.
struct ServicePackText {
    int major = 0;
    int minor = 0;  // the letter: a = 1 ... z = 26
};

// Matches the whole text, so leading or trailing characters make it fail. SP10_7409_R2 gives major
// 10, minor 0; SP10b_7409_R2 gives major 10, minor 2. Transaction, revision and the _CU part are
// checked for form but not returned; the caller stores the full text beside the two numbers.
std::optional<ServicePackText> ParseServicePack(const std::string& text) {
    // Static, so the expression is compiled once. The limit of four digits on the major number
    // also keeps std::stoi below from overflowing and throwing.
    static const std::regex form(
        R"(SP([0-9]{1,4})([a-z]?)_[0-9]{1,9}_R[0-9]{1,9}(_CU[0-9]{1,9}_[0-9]{1,9})?)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    ServicePackText sp;
    sp.major = std::stoi(m[1].str());
    // The pattern admits one lower-case letter at most, so 'c' - 'a' + 1 gives 3, and 0 is left to
    // mean no letter.
    sp.minor = m[2].length() == 0 ? 0 : m[2].str()[0] - 'a' + 1;
    // The pattern lets SP0 through, so zero is turned away here.
    if (sp.major == 0)
        return std::nullopt;
    return sp;
}

// Folds the rows into one value and one note. With SP10_7409_R2 on release 16 (5 records) and
// SP9_1_R1 on release 15 (3 records), the value is "SP10_7409_R2" and the note "release 16, 5
// package record(s); SP9_1_R1 on release 15, 3 package record(s)".
Outcome ShowCentralVersion(DBConnection& db) {
    std::vector<upd::db::CentralVersionRecords> versions;
    std::string why;
    if (!upd::db::ReadCentralVersions(db, &versions, &why))
        return Failed("cannot read the central server's version", why);
    // The first row is the newest release's: the value; the rest are named in the note.
    std::string value, note;
    for (const auto& version : versions) {
        // An empty service pack becomes "none" before it is used, because an empty value is how
        // the next test recognises the first row.
        const std::string shown = version.servicePack.empty()
                                      ? std::string("none")
                                      : platform::base::PrintableText(version.servicePack);
        if (value.empty())
            value = shown;
        else
            note += shown + " on ";
        note += "release " + std::to_string(version.releaseId) + ", " +
                std::to_string(version.records) + " package record(s); ";
    }
    // Must come before the erase: with no rows the note is empty too, and size() - 2 would wrap
    // round to a huge position and make erase throw.
    if (value.empty())
        return {0, "none", "no installed-package record of the central server to carry it"};
    // Drops the "; " that the last row left behind.
    note.erase(note.size() - 2);
    return {0, value, note};
}

// The baselines of the clients' package records after a re-evaluation, counted by status.
std::string BaselineCounts(DBConnection& db) {
    std::vector<upd::db::BaselineCount> counts;
    std::string why;
    // The counts are an extra to a change already made, so a failed read leaves them out of the
    // message instead of turning the result into a failure.
    if (!upd::db::CountClientBaselines(db, &counts, &why) || counts.empty())
        return "";
    std::string text;
    for (const auto& count : counts) {
        // The count carries a 64-bit status but the name lookup takes an int. The round trip
        // through int catches a value that does not fit: 4294967297 would otherwise be cut to 1
        // and shown under the wrong name. Such a value, like one without a name, is printed as its
        // number.
        const int64_t status = count.status;
        const char* label = status == static_cast<int>(status)
                                ? upd::records::BaselineStatusName(static_cast<int>(status))
                                : nullptr;
        const std::string name = label != nullptr ? label : std::to_string(status);
        text += (text.empty() ? "" : ", ") + std::to_string(count.records) + " " + name;
    }
    return " (client package records: " + text + ")";
}

// The order matters: the value is parsed first, then the release is read because the store needs
// it, then the records are changed, and the baselines are re-evaluated last, since they are
// computed from what was just stored.
Outcome SetCentralVersion(DBConnection& db, const std::string& value) {
    const auto sp = ParseServicePack(value);
    if (!sp)
        return Refused(
            "central version is a service pack as its media folder names it, "
            "SP<number>_<transaction>_R<revision> (e.g. SP10_7409_R2), not '" +
            platform::base::PrintableText(value) + "'");
    int64_t release = 0;
    std::string why;
    if (!upd::db::ReadCentralRelease(db, &release, &why))
        return Failed("cannot read the central server's release", why);
    // Stops before the store, so a central server without a release keeps its records as they
    // were.
    if (release <= 0)
        return Failed("cannot set the central version",
                      "the central server (client 2) has no "
                      "release; run 'upd-host init --force'");
    long long changed = 0;
    if (!upd::db::StoreCentralVersion(db, {release, sp->major, sp->minor, value}, &changed, &why))
        return Failed("cannot store the central version", why);
    // A store that matched no record is not a database error, so the count has to be tested
    // separately; re-evaluating would also be pointless with nothing changed.
    if (changed == 0)
        return Failed("cannot set the central version",
                      "the central server has no installed-package record to carry it (record "
                      "its packages first: 'upd-host client add <its name> --add-packages "
                      "--packages 702')");
    // Every client's baseline is computed against the central server's records.
    const bool evaluated = UpdateBaselineStatus();
    // Built before the result is tested because both endings use it: the version is stored by now
    // either way.
    std::string text = "central version is " + value + " on " + std::to_string(changed) +
                       " installed-package record(s) of the central server (release " +
                       std::to_string(release) + ")";
    // Exits with 1 although the new version stays stored; the message therefore says first what
    // was set and then what did not follow.
    if (!evaluated)
        return Failed(text + ", but the baselines could not be re-evaluated",
                      "the log of the home says why");
    return Done(text + "; every client's baseline was re-evaluated against it" +
                BaselineCounts(db));
}

// --- central address and port ---------------------------------------------------------------

Outcome ShowCentralAddress(DBConnection& db, bool port) {
    // One record holds both the address and the port, so the two settings share this function and
    // the flag picks which half is shown.
    upd::db::CentralAddress address;
    std::string why;
    if (!upd::db::ReadCentralAddress(db, &address, &why))
        return Failed("cannot read the central server's address", why);
    if (!address.exists)
        return {0, "none", "there is no central server client"};
    if (!port) {
        const std::string& name = address.hostName;
        return {0, name.empty() ? "none" : platform::base::PrintableText(name), ""};
    }
    const int64_t number = address.port;
    // Compared as 64 bits, before any narrowing. A stored 0 or 70000 falls outside the range and
    // is shown as "default", the word 'set' takes for it.
    if (number > 0 && number < 65536)
        return {0, std::to_string(number), ""};
    return {0, "default", "the system's session port, 8400"};
}

Outcome SetCentralAddress(DBConnection& db, const std::string& value) {
    if (!IsUsableHostName(value))
        return Refused("central address is a host name or an IP address, not '" +
                       platform::base::PrintableText(value) + "'");
    std::string why;
    long long changed = 0;
    if (!upd::db::StoreCentralHostName(db, value, &changed, &why))
        return Failed("cannot store the central address", why);
    // The name had no client record to go to; without this test the command would claim success.
    if (changed == 0)
        return Failed("cannot set the central address",
                      "there is no central server client (run 'upd-host init --force')");
    return Done("central address is " + value);
}

Outcome SetCentralPort(DBConnection& db, const std::string& value) {
    // Whether the text is acceptable is told by ParseSessionPort's return value, not by this being
    // filled; it goes to the store as it is, empty or not.
    std::optional<int> number;
    if (!ParseSessionPort(value, number))
        return Refused("central port is a port number from 1 to 65535 or 'default', not '" +
                       platform::base::PrintableText(value) + "'");
    std::string why;
    long long changed = 0;
    if (!upd::db::StoreCentralPort(db, number, &changed, &why))
        return Failed("cannot store the central port", why);
    if (changed == 0)
        return Failed("cannot set the central port",
                      "there is no central server client (run 'upd-host init --force')");
    return Done("central port is " + value);
}

// --- the table of settings ------------------------------------------------------------------

struct Setting {
    // Looked up through SameName, so two entries must not differ in letter case alone.
    const char* name;
    const char* meaning;
    // Plain function pointers: a lambda in the table converts to one because it captures nothing.
    // One with a capture would not compile here.
    Outcome (*show)(DBConnection&);
    Outcome (*set)(DBConnection&, const std::string&);
};

// The single list behind show, set, the usage text and the "no setting named" message; its order
// is the order they print. A new setting needs one more entry here and no change in those
// functions.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = {
        {kDownloadModelSetting, "download model: 0 old, 1 new (release 16 media)",
         &ShowDownloadModel, &SetDownloadModel},
        {"central version", "service pack the central server runs (the baseline)",
         &ShowCentralVersion, &SetCentralVersion},
        {"central address", "where the central server reaches its own service",
         [](DBConnection& db) { return ShowCentralAddress(db, false); }, &SetCentralAddress},
        {"central port", "that service's port",
         [](DBConnection& db) { return ShowCentralAddress(db, true); }, &SetCentralPort},
    };
    return settings;
}

// "Central Port" matches "central port", but spacing must agree. Comparing sizes first keeps b[i]
// in range in the loop.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // The casts are needed because std::tolower has undefined behaviour for a negative char, which
    // a byte above 127 can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The opening quote carries the separator, giving "a", "b" with no trailing comma to remove.
std::string Names() {
    std::string text;
    for (const Setting& s : Settings())
        text += (text.empty() ? "\"" : ", \"") + std::string(s.name) + "\"";
    return text;
}

// A null result means *exit holds the status to return, so callers test the pointer and then
// dereference exit. The use decides whether the home is opened for reading or for writing.
std::unique_ptr<DBConnection> Open(const HostOptions& opts, HomeUse use, std::optional<int>* exit) {
    HomeLayout home;
    // An assignment, not a comparison: the test asks whether a status is present, so even a status
    // of 0 ends the command here.
    if ((*exit = opts.OpenHome(use, &home)))
        return nullptr;
    std::string why;
    auto db = OpenHomeDatabase(&why);
    if (!db)
        *exit = opts.Fail("cannot reach the database: " + why, 1);
    return db;
}

int Show(const std::vector<std::string>& args) {
    HostOptions opts("settings",
                     "upd-host settings show [NAME]: print the settings and their values");
    std::string name;
    opts.Home()
        .Flag("value", "print the value of NAME alone, as 'settings set' takes it (for scripts)")
        .OptionalArgument("name", &name, "one setting's name (default: every one)");
    if (auto exit = opts.Parse(args))
        return *exit;
    // Checked before the home is opened. Several values printed bare could not be told apart by a
    // script.
    if (opts.Has("value") && name.empty())
        return opts.Fail("--value needs the setting's NAME");
    std::optional<int> exit;
    auto db = Open(opts, HomeUse::ReadOnly, &exit);
    if (!db)
        return *exit;
    TablePrinter table;
    table.Column("setting")
        .Column("value", TablePrinter::Align::Left, 12)
        .Column("meaning", TablePrinter::Align::Left, 12);
    // Stays false just when a NAME was given that matches no entry; without a NAME the loop
    // accepts each one.
    bool found = false;
    for (const Setting& s : Settings()) {
        if (!name.empty() && !SameName(name, s.name))
            continue;
        found = true;
        // The first setting that cannot be read ends the command, and since the table is printed
        // after the loop, no partial table appears.
        const Outcome value = s.show(*db);
        if (value.status != 0)
            return opts.Fail(value.text, value.status);
        // Prints the bare text and leaves before the table, so a script gets a single line without
        // the note.
        if (opts.Has("value")) {
            std::cout << value.text << "\n";
            return 0;
        }
        table.Row({s.name, value.text, value.note.empty() ? s.meaning : value.note});
    }
    if (!found)
        return opts.Fail("no setting named '" + platform::base::PrintableText(name) +
                         "' (the settings: " + Names() + ")");
    table.Print(std::cout);
    return 0;
}

int Set(const std::vector<std::string>& args) {
    HostOptions opts("settings", "upd-host settings set NAME VALUE: change one setting");
    std::string name, value;
    opts.Home()
        .Argument("name", &name, "the setting's name (see 'upd-host settings show')")
        .Argument("value", &value, "its new value");
    if (auto exit = opts.Parse(args))
        return *exit;
    // Resolved before the home is opened, so a misspelt name never opens it for writing.
    const Setting* setting = nullptr;
    for (const Setting& s : Settings())
        if (SameName(name, s.name))
            setting = &s;
    if (setting == nullptr)
        return opts.Fail("no setting named '" + platform::base::PrintableText(name) +
                         "' (the settings: " + Names() + ")");
    std::optional<int> exit;
    auto db = Open(opts, HomeUse::ReadWrite, &exit);
    if (!db)
        return *exit;
    // The setter does its own checking of the value; its status, 2 for a refusal or 1 for a
    // failure, becomes the exit status.
    const Outcome outcome = setting->set(*db, value);
    if (outcome.status != 0)
        return opts.Fail(outcome.text, outcome.status);
    std::cout << "settings: " << outcome.text << "\n";
    return 0;
}

}  // namespace

// Takes the first argument as the subcommand and hands over the remainder, so Show and Set parse
// their options as if they were commands of their own.
int RunSettings(const std::vector<std::string>& args) {
    // The empty case is split off because begin() + 1 would step past the end of an empty vector.
    const std::vector<std::string> rest =
        args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
    if (!args.empty() && args[0] == "show")
        return Show(rest);
    if (!args.empty() && args[0] == "set")
        return Set(rest);
    // Help that was asked for goes to standard output; a missing or unknown subcommand gets the
    // same text on the error stream.
    std::ostream& out =
        (!args.empty() && (args[0] == "--help" || args[0] == "-h")) ? std::cout : std::cerr;
    out << "usage: upd-host settings show [NAME [--value]] [--home DIR]\n"
           "       upd-host settings set NAME VALUE [--home DIR]\n"
           "  show     print the settings an operator chooses and their values\n"
           "  set      change one (names: "
        << Names() << ")\n";
    // The chosen stream doubles as the record of which case this was: 0 for requested help, 2 for
    // wrong usage.
    return &out == &std::cout ? 0 : 2;
}

}  // namespace host
