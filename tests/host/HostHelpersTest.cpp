// The helpers every host and peer command shares for its output: the table printer, the progress
// line (shown on a terminal only) and the check of a software cache folder; and the checks of a
// host name and a session port given on the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "host/console/EventText.h"
#include "host/console/HostNameCheck.h"
#include "host/console/JobProgressLine.h"
#include "host/console/ListText.h"
#include "host/console/Progress.h"
#include "host/console/TablePrinter.h"
#include "host/console/failure/ErrorCodeText.h"
#include "host/console/stop/StopEnding.h"
#include "host/home/CacheFolder.h"
#include "host/home/CacheReleases.h"
#include "tests/support/OutputText.h"
#include "tests/support/TempDir.h"

namespace {

using host::TablePrinter;
using testsupport::Lines;

// An IPv6 literal is what inet_pton reads (the system's own parser is the reference), a host
// name is dot-separated labels; nothing else names a host.
TEST(HostNameCheck, NamesAndAddressesTheSystemCanUse) {
    const struct {
        const char* name;
        bool usable;
    } cases[] = {
        {"client5.example.com", true},
        {"vm", true},
        {"10.1.2.3", true},
        {"::1", true},
        {"fe80::1:2", true},
        {"::ffff:10.1.2.3", true},
        {"2001:db8::8a2e:370:7334", true},
        {"::::", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"12345::1", false},
        {":::1", false},
        {"::1.2.3", false},
        {"a b", false},
        {"host*client", false},
        {"-host", false},
        {"", false},
        {"host.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::IsUsableHostName(c.name), c.usable) << c.name;
}

TEST(HostNameCheck, SessionPorts) {
    const struct {
        const char* text;
        bool ok;
        std::optional<int> port;
    } cases[] = {
        {"default", true, std::nullopt},
        {"1", true, 1},
        {"8400", true, 8400},
        {"65535", true, 65535},
        {"00080", true, 80},
        {"0", false, 7},
        {"65536", false, 7},
        {"99999", false, 7},
        {"123456", false, 7},
        {"-1", false, 7},
        {"+80", false, 7},
        {" 80", false, 7},
        {"80a", false, 7},
        {"", false, 7},
        {"Default", false, 7},
    };
    for (const auto& c : cases) {
        std::optional<int> port = 7;
        EXPECT_EQ(host::ParseSessionPort(c.text, port), c.ok) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(TablePrinter, AlignsColumnsToTheirWidestCell) {
    TablePrinter table;
    table.Column("id", TablePrinter::Align::Right).Column("client").Column("status");
    table.Row({"2", "central", "OK"});
    table.Row({"105", "a-much-longer-name", "BELOW_BASELINE"});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(),
              " id  client              status\n"
              "  2  central             OK\n"
              "105  a-much-longer-name  BELOW_BASELINE\n");
}

// Long cells are cut with '~' so that every line fits; the widest column gives first, no column
// goes below its header or declared least width, and UTF-8 text counts by characters.
TEST(TablePrinter, FitsTheWidthByCuttingTheWidestColumns) {
    TablePrinter table(100);
    table.Column("id", TablePrinter::Align::Right)
        .Column("name", TablePrinter::Align::Left, 10)
        .Column("arguments");
    table.Row({"1", std::string(70, 'n'), std::string(200, 'a')});
    table.Row({"2", "\xc3\xa9t\xc3\xa9", "short"});
    std::ostringstream out;
    table.Print(out);
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_LE(TablePrinter::Width(line), 100u) << line;
    EXPECT_EQ(TablePrinter::Width(lines[1]), 100u);
    EXPECT_EQ(lines[1].back(), '~');
    // Both long columns gave: the name is cut too, to the arguments' width.
    EXPECT_NE(lines[1].find("n~  a"), std::string::npos) << lines[1];
    const auto nameAt = lines[0].find("name");
    const auto argsAt = lines[0].find("arguments");
    EXPECT_EQ(lines[2].find("\xc3\xa9t\xc3\xa9"), nameAt);
    EXPECT_EQ(TablePrinter::Width(lines[2].substr(0, lines[2].find("short"))),
              TablePrinter::Width(lines[0].substr(0, argsAt)));

    // Columns that cannot give leave the line long rather than cut below their least width.
    TablePrinter narrow(10);
    narrow.Column("identifier").Column("x", TablePrinter::Align::Left, 5);
    narrow.Row({"1", "yyyyyyyy"});
    std::ostringstream small;
    narrow.Print(small);
    EXPECT_EQ(small.str(), "identifier  x\n1           yyyy~\n");
}

// A column of words is never cut: a cell too long for it goes on below, broken between words,
// the other cells of its row on the first line; a word longer than the column is broken at it.
// Off a terminal every cell stays whole on its row's line.
TEST(TablePrinter, BreaksAColumnOfWordsBetweenItsWords) {
    TablePrinter table(30);
    table.Column("id", TablePrinter::Align::Right)
        .Column("state", TablePrinter::Align::Left, 10, TablePrinter::Keep::Words)
        .Column("note");
    table.Row({"7", "remove updates failed (0x44000073)", "n"});
    table.Row({"8", "done", "n"});
    table.Row({"9", "averyveryverylongword here", "n"});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(),
              "id  state                 note\n"
              " 7  remove updates        n\n"
              "    failed (0x44000073)\n"
              " 8  done                  n\n"
              " 9  averyveryverylongwor  n\n"
              "    d here\n");
    for (const auto& line : Lines(out.str())) EXPECT_LE(TablePrinter::Width(line), 30u) << line;

    TablePrinter whole(0);
    whole.Column("state", TablePrinter::Align::Left, 10, TablePrinter::Keep::Words);
    whole.Row({"remove updates failed (0x44000073)"});
    std::ostringstream all;
    whole.Print(all);
    EXPECT_EQ(all.str(), "state\nremove updates failed (0x44000073)\n");
}

TEST(Progress, WritesNothingWhenNotShown) {
    std::ostringstream out;
    {
        host::Progress progress("sync-cache", "files", 10, out, false);
        for (int i = 0; i < 10; ++i) progress.Add();
        progress.Done();
        EXPECT_EQ(progress.done(), 10u);
    }
    EXPECT_EQ(out.str(), "");
}

TEST(Progress, RedrawsOneLineAndEndsItWithTheFinalCount) {
    std::ostringstream out;
    {
        host::Progress progress("sync-cache", "files", 4, out, true);
        progress.Add();
        progress.Add(3);
        progress.Done();
        progress.Done();  // once only
    }
    const std::string text = out.str();
    EXPECT_EQ(text.find("\rsync-cache: 1 of 4 files (25%)\033[K"), 0u) << text;
    EXPECT_EQ(text.size() - text.rfind('\r'),
              std::string("\rsync-cache: 4 of 4 files (100%)\033[K\n").size())
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

    std::ostringstream unknown;
    {
        host::Progress progress("walk", "", 0, unknown, true);
        progress.Set(7);
    }  // the destructor ends the line
    EXPECT_NE(unknown.str().find("\rwalk: 7\033[K\n"), std::string::npos) << unknown.str();
}

// Off a terminal nothing is cut: a script reading the table gets every cell whole. A column that
// keeps the end of its texts (a path) is cut at its start.
TEST(TablePrinter, CutsOnlyOnATerminalAndKeepsTheEndOfAPath) {
    const std::string path = "/srv/caches/" + std::string(120, 'p') + "/branch-15";
    TablePrinter whole(0);
    whole.Column("agent", TablePrinter::Align::Right)
        .Column("cache folder", TablePrinter::Align::Left, 12, TablePrinter::Keep::End);
    whole.Row({"2", path});
    std::ostringstream all;
    whole.Print(all);
    EXPECT_EQ(all.str(), "agent  cache folder\n    2  " + path + "\n");
    // A test's standard output is no terminal: the default table is not cut either.
    if (isatty(STDOUT_FILENO) != 1) {
        EXPECT_EQ(TablePrinter::StdoutWidth(), 0u);
    }

    TablePrinter narrow(40);
    narrow.Column("agent", TablePrinter::Align::Right)
        .Column("cache folder", TablePrinter::Align::Left, 12, TablePrinter::Keep::End)
        .Column("note");
    narrow.Row({"2", path, "x"});
    std::ostringstream cut;
    narrow.Print(cut);
    const auto lines = Lines(cut.str());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(TablePrinter::Width(lines[0]), 40u) << lines[0];
    // "~" and the path's last characters, the folder that tells the caches apart among them.
    EXPECT_EQ(lines[1], "    2  ~" + std::string(16, 'p') + "/branch-15  x") << lines[1];
}

TEST(EventText, FillsThePlaceholdersItHasArgumentsFor) {
    struct Case {
        std::string text;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"Cannot fetch {1} to {2}", {"a", "b"}, "Cannot fetch a to b"},
        {"{2} before {1}, {1} again", {"x", "y"}, "y before x, x again"},
        {"missing {3} stays", {"a"}, "missing {3} stays"},
        {"{0} and {} and {x} and {12} stay", {"a"}, "{0} and {} and {x} and {12} stay"},
        {"unclosed {1", {"a"}, "unclosed {1"},
        {"{1}, as given", {"{2}", "b"}, "{2}, as given"},  // an argument is not read again
        {"", {"a"}, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(host::FillPlaceholders(c.text, c.arguments), c.expected) << c.text;
}

// The release folders of a cache by release id (major version + 5), and which of them a sync
// left out, each with its reason.
// What an operator reads never shows a bare placeholder: the job's client fills "client {1}",
// any other left unfilled reads "(not recorded)".
TEST(EventText, LeavesNoPlaceholderUnfilled) {
    const struct {
        const char* text;
        const char* client;
        const char* expected;
    } cases[] = {
        {"The install on client {1} failed or is pending", "office-14",
         "The install on client office-14 failed or is pending"},
        {"Client {1} does not match the baseline (client {2})", "lab-16",
         "Client lab-16 does not match the baseline (client (not recorded))"},
        {"Cannot fetch {1} to {2}", "office-14", "Cannot fetch (not recorded) to (not recorded)"},
        {"The install on client {1} failed", "", "The install on client (not recorded) failed"},
        {"set {x} and {} stay", "c", "set {x} and {} stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::ReadablePlaceholders(c.text, c.client), c.expected) << c.text;
}

TEST(CacheReleases, NamesTheFoldersASyncLeftOut) {
    testsupport::TempDir dir;
    for (const char* folder : {"QDUpdates/9.0.0", "QDUpdates/10.0.0", "QDUpdates/8.0.0",
                               "QDMedia/11.0.0", "QDMedia/notes", "QDMedia/11.0"})
        std::filesystem::create_directories(dir / folder);
    testsupport::WriteFile(dir / "QDMedia" / "12.0.0", "a file, not a release folder");
    const auto folders = host::ReleaseFoldersOf(dir.path());
    std::vector<std::string> seen;
    for (const auto& f : folders)
        seen.push_back(std::to_string(f.releaseId) + " " + f.folder + (f.sideBySide ? " s" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"13 QDUpdates/8.0.0", "14 QDUpdates/9.0.0",
                                              "15 QDUpdates/10.0.0", "16 QDMedia/11.0.0 s"}));
    const std::set<int> served = {14, 15, 16};
    const auto oldModel = host::SkippedReleases(folders, {14, 15}, served, false);
    ASSERT_EQ(oldModel.size(), 2u);
    EXPECT_EQ(oldModel[0].folder.releaseId, 13);
    EXPECT_NE(oldModel[0].reason.find("not a release the central server serves"),
              std::string::npos);
    EXPECT_EQ(oldModel[1].reason, "read only under the new download model");
    const auto newModel = host::SkippedReleases(folders, {13, 14, 15}, served, true);
    ASSERT_EQ(newModel.size(), 1u);
    EXPECT_NE(newModel[0].reason.find("no service pack or update found"), std::string::npos);
    EXPECT_TRUE(host::SkippedReleases(folders, {13, 14, 15, 16}, served, false).empty());
    // Under the new model a QDUpdates release is recorded by its service packs.
    const auto noServicePack = host::SkippedReleases(folders, {16}, served, true);
    ASSERT_EQ(noServicePack.size(), 3u);
    EXPECT_EQ(noServicePack[2].folder.releaseId, 15);
    EXPECT_NE(noServicePack[2].reason.find("no service pack (the new model needs one)"),
              std::string::npos);
}

// What the new download model leaves unread: the update INI files of the releases before 15, and
// those of release 15 when no QDUpdates release holds a service pack (no row of one is stored),
// whether or not an older release is there.
TEST(CacheReleases, NamesTheUpdateFilesTheDownloadModelDoesNotRead) {
    const std::vector<host::CacheReleaseFolder> older = {{14, "QDUpdates/9.0.0", false},
                                                         {15, "QDUpdates/10.0.0", false},
                                                         {16, "QDMedia/11.0.0", true}};
    const std::vector<host::CacheReleaseFolder> alone = {{15, "QDUpdates/10.0.0", false},
                                                         {16, "QDMedia/11.0.0", true}};
    const auto named = [](const std::vector<host::SkippedRelease>& unread) {
        std::string text;
        for (const auto& u : unread)
            text += std::to_string(u.folder.releaseId) + ": " + u.reason + "\n";
        return text;
    };
    const std::string older14 = "14: update INI files, old download model only\n";
    const std::string unread15 = "15: update INI files: no service pack found\n";
    EXPECT_EQ(named(host::UnreadUnderDownloadModel(older, {}, {14, 15, 16}, true)), older14);
    EXPECT_EQ(named(host::UnreadUnderDownloadModel(older, {}, {16}, true)), older14 + unread15);
    EXPECT_EQ(named(host::UnreadUnderDownloadModel(alone, {}, {15, 16}, true)), "");
    EXPECT_EQ(named(host::UnreadUnderDownloadModel(alone, {}, {16}, true)), unread15);
    EXPECT_EQ(named(host::UnreadUnderDownloadModel(alone, {}, {}, false)), "");
}

// Clear() erases a line that was drawn, for a table printed next; nothing when none was.
TEST(Progress, ClearErasesTheLine) {
    std::ostringstream out;
    {
        host::Progress progress("status", "clients", 2, out, true);
        progress.Add();
        progress.Clear();
        progress.Add();  // after Clear nothing more is drawn
    }
    EXPECT_EQ(out.str(), "\rstatus: 1 of 2 clients (50%)\033[K\r\033[K");
    std::ostringstream none;
    host::Progress("idle", "", 0, none, true).Clear();
    EXPECT_EQ(none.str(), "");
}

// Many threads counting at once lose no count, and the lines stay whole.
TEST(Progress, CountsFromManyThreads) {
    std::ostringstream out;
    host::Progress progress("check", "files", 8000, out, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) progress.Add();
        });
    for (auto& t : threads) t.join();
    progress.Done();
    EXPECT_EQ(progress.done(), 8000u);
    EXPECT_NE(out.str().find("\rcheck: 8000 of 8000 files (100%)\033[K\n"), std::string::npos);
}

// The default progress line follows standard output: quiet in a pipe or file, shown on a
// terminal (a pseudo-terminal here).
TEST(Progress, IsShownOnlyWhenStandardOutputIsATerminal) {
    EXPECT_EQ(host::Progress::StdoutIsTerminal(), isatty(STDOUT_FILENO) == 1);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::cout.flush();
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_EQ(::dup2(terminal, STDOUT_FILENO), STDOUT_FILENO);
    bool shown = false;
    {
        host::Progress progress("tty", "items", 2);
        shown = progress.shown();
        progress.Add(2);
        progress.Done();
        std::cout.flush();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(terminal);
    char buffer[256] = {};
    const ssize_t got = ::read(master, buffer, sizeof buffer - 1);
    ::close(master);
    EXPECT_TRUE(shown);
    ASSERT_GT(got, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(got)).find("tty: 2 of 2 items (100%)"),
              std::string::npos);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int savedAgain = ::dup(STDOUT_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    const bool shownInPipe = host::Progress("pipe", "", 1).shown();
    ::dup2(savedAgain, STDOUT_FILENO);
    ::close(savedAgain);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_FALSE(shownInPipe);
}

TEST(JobProgressLine, DrawsStateAndElapsedTimeInPlaceAndClearsIt) {
    std::ostringstream out;
    {
        host::JobProgressLine line(out, true);
        line.Draw("job 4 win-16: uninstall started");
        line.Draw("job 4 win-16: uninstall started");  // unchanged within the second: not redrawn
        line.Clear();
        line.Clear();  // nothing drawn: nothing to erase
        line.Draw("job 4 win-16: uninstalled on the client");
    }  // the line is erased when it goes
    EXPECT_EQ(out.str(),
              "\rjob 4 win-16: uninstall started, 0:00 elapsed\033[K\r\033[K"
              "\rjob 4 win-16: uninstalled on the client, 0:00 elapsed\033[K\r\033[K");
    const std::string longState(150, 'x');
    std::ostringstream cut;
    host::JobProgressLine(cut, true).Draw(longState);
    EXPECT_EQ(cut.str(), "\r" + std::string(99, 'x') + "\033[K\r\033[K");
}

TEST(JobProgressLine, WritesNothingWhenNotShown) {
    std::ostringstream out;
    {
        host::JobProgressLine line(out, false);
        line.Draw("job 4 win-16: uninstall started");
        line.Clear();
    }
    EXPECT_EQ(out.str(), "");
}

TEST(JobProgressLine, ElapsedTimeReadsAsMinutesAndHours) {
    const std::pair<long long, const char*> cases[] = {
        {0, "0:00"},       {9, "0:09"},       {65, "1:05"}, {3599, "59:59"},
        {3600, "1:00:00"}, {7384, "2:03:04"}, {-5, "0:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(host::JobProgressLine::Elapsed(std::chrono::seconds(seconds)), text) << seconds;
}

TEST(CacheFolder, RefusesWhatIsNotASoftwareCache) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "old" / "QDUpdates" / "14");
    std::filesystem::create_directories(dir / "new" / "QDMedia" / "16");
    std::filesystem::create_directories(dir / "odd" / "QDUpdatesX");
    testsupport::WriteFile(dir / "afile", "x");
    testsupport::WriteFile(dir / "fileonly" / "QDUpdates", "x");
    struct Case {
        std::string folder;
        std::string reason;  // empty: a cache
    };
    const Case cases[] = {
        {"old", ""},
        {"new", ""},
        {"missing", "no cache folder at "},
        {"afile", " is not a folder"},
        {"empty", " is not a software cache (it holds neither QDUpdates nor QDMedia)"},
        {"odd", " is not a software cache"},
        {"fileonly", " is not a software cache"},
    };
    for (const Case& c : cases) {
        const auto why = host::WhyNotASoftwareCache(dir / c.folder);
        if (c.reason.empty()) {
            EXPECT_FALSE(why) << c.folder << ": " << *why;
            continue;
        }
        ASSERT_TRUE(why) << c.folder;
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
        EXPECT_NE(why->find((dir / c.folder).string()), std::string::npos) << *why;
        EXPECT_EQ(why->find('\n'), std::string::npos);
    }
}

// Every stopped command ends in the same lines and with 128 + the signal's number.
TEST(StopEnding, NamesTheSignalAndEndsWithItsExitStatus) {
    const struct {
        int signal;
        const char* how;
        int status;
    } cases[] = {{SIGINT, "interrupted (Ctrl-C)", 130},
                 {SIGTERM, "stopped (SIGTERM)", 143},
                 {SIGHUP, "stopped (SIGHUP)", 129}};
    for (const auto& c : cases) {
        host::StopEnding ending("sync-cache", c.signal);
        ending.Done("", " after 3 update file(s)")
            .Also("the rows are marked not valid")
            .Kept("the records of 1 release(s)")
            .Kept("nothing else")
            .Next("the next run completes it");
        EXPECT_EQ(ending.Text(), std::string("sync-cache: ") + c.how +
                                     " after 3 update file(s)\n"
                                     "sync-cache: the rows are marked not valid\n"
                                     "sync-cache: kept: the records of 1 release(s)\n"
                                     "sync-cache: kept: nothing else\n"
                                     "sync-cache: the next run completes it\n");
        EXPECT_EQ(ending.ExitStatus(), c.status);
        EXPECT_EQ(host::StoppedExitStatus(c.signal), c.status);
    }
    host::StopEnding job("job 8 agent", SIGTERM);
    job.Done("remove-updates", ": recorded");
    EXPECT_EQ(job.Text(), "job 8 agent: remove-updates stopped (SIGTERM): recorded\n");
}

TEST(ErrorCodeText, NamesTheSessionStatusesGivenAsNumbers) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Failed to connect to the remote machine Error 150994985:127.0.0.1:1: refused",
         "Failed to connect to the remote machine Error 150994985 (0x09000029, the address could "
         "not be reached):127.0.0.1:1: refused"},
        {"Error 150994979", "Error 150994979 (0x09000023, a deadline ran out)"},
        // Not a session status, not a number, a longer number: as it is.
        {"Error 12: x", "Error 12: x"},
        {"Error x", "Error x"},
        {"Error 1509949850", "Error 1509949850"},
        {"Error ", "Error "},
        {"a Error 150994978 and Error 150994985",
         "a Error 150994978 (0x09000022, the peer closed or the link broke) and Error 150994985 "
         "(0x09000029, the address could not be reached)"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::WithErrorCodesNamed(c.text), c.shown) << c.text;
}

TEST(ListText, DropsEmptyItemsAndSpacesTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"11,21,22,23,", "11, 21, 22, 23"},
        {"11", "11"},
        {"", ""},
        {",", ""},
        {"1,,2", "1, 2"},
        {",5", "5"},
    };
    for (const auto& [stored, shown] : cases) EXPECT_EQ(host::ListText(stored), shown) << stored;
}

}  // namespace
