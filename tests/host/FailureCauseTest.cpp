// A failed command tells the operator why: the cause the library recorded (the error of the step
// that failed, where it failed), a full disk, and where the log is (or why none could be
// written); nothing of the log itself reaches the console. Each case runs the real program: a
// download source that is down or whose host is not found, a home the user may only read (root
// runs it as "nobody"), a full disk (a small tmpfs mounted over the home in a private mount
// namespace; root only). A download against a generated site served over HTTPS: a file that does
// not match its checksum, a body without end, a cache too small for the files, a disk that fills
// up during the fetch (tmpfs mounts again) and a cache folder that is gone are each the cause, not
// what the run logs after them (the notice of a sound side to the central server's address, refused
// as nothing serves there). A baseline against a remote cache that is down names the connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "tests/download/support/SiteServer.h"
#include "tests/host/HostRecipe.h"
#include "tests/support/HostCommands.h"
#include "tests/support/OtherUser.h"
#include "tests/support/OutputText.h"
#include "tests/support/PreparedFolder.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

class FailureCause : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), m_dir / "home");
        ASSERT_EQ(copy.failure, "");
    }
    std::string Home() const { return (m_dir / "home").string(); }
    CommandResult Host(std::vector<std::string> args) const {
        args.insert(args.begin(), UPD_HOST_BIN);
        args.push_back("--home");
        args.push_back(Home());
        return RunCommand(args);
    }
    TempDir m_dir;
};

// A line of the library's log: "pid tid date time jobid function text".
bool HasLogLine(const std::string& output) {
    static const std::regex line(R"((^|\n)\d+ \d+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} -?\d+ )");
    return std::regex_search(output, line);
}

TEST_F(FailureCause, ADownloadSourceThatIsDownOrNotFoundIsNamedWithTheLog) {
    auto central = RunCommand(
        {"sqlite3", Home() + "/updatepatches.db", "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    while (!central.output.empty() && central.output.back() == '\n') central.output.pop_back();
    ASSERT_EQ(
        Host({"client", "add", central.output, "--add-packages", "--packages", "702"}).exitCode, 0);
    ASSERT_EQ(Host({"settings", "set", "central version", "SP10_7409_R2"}).exitCode, 0);
    const struct {
        const char* server;
        const char* cause;
    } cases[] = {
        {"127.0.0.1:1", "Couldn't connect"},
        {"no-such-host.invalid", "Could not resolve host"},
    };
    const std::string log = Home() + "/Log Files/upd-host.log";
    for (const auto& c : cases) {
        ASSERT_EQ(
            Host({"download", "source", "--protocol", "https", "--server", c.server}).exitCode, 0);
        const auto r = Host({"download", "--side", "SP10_1954_R2:3"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const auto cause = r.output.find("download: cause (logged): ");
        ASSERT_NE(cause, std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.cause, cause), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("download: log: " + log + "\n"), std::string::npos) << r.output;
        EXPECT_FALSE(HasLogLine(r.output)) << r.output;
        // The log holds the line the console named.
        EXPECT_EQ(RunCommand({"grep", "-q", c.cause, log}).exitCode, 0);
    }
}

// A failure the command explains with a reason line of its own (exit 1) names the log after it
// when the log holds more (the reason points there, or the run logged an error), and nothing the
// library logged (the reason is the cause; the last error lines need not belong to it):
// installed-package rows that cannot be read. A reason that says it all (an unknown client,
// nothing logged) and a refused command line (exit 2) stay one line.
TEST_F(FailureCause, AReasonLineIsFollowedByWhereTheLogIs) {
    const auto added = Host({"client", "add", "alpha", "--packages", "702"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const auto moved =
        RunCommand({"sqlite3", Home() + "/updatepatches.db",
                    "ALTER TABLE SimInstalledPackages RENAME COLUMN SPText TO SPTextMoved"});
    ASSERT_EQ(moved.exitCode, 0) << moved.output;
    const std::string log = "log: " + Home() + "/Log Files/upd-host.log\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"status", "--client", "nobody"},
         1,
         "status: no client named 'nobody' (see 'upd-host status' for the clients)\n"},
        {{"client", "show", "alpha"},
         1,
         "client show: cannot read the installed updates of 'alpha' (see the log)\nclient show: " +
             log},
        {{"status", "--bogus"},
         2,
         "status: unrecognised option '--bogus' (see 'upd-host status --help')\n"},
    };
    std::vector<std::vector<std::string>> runs;
    for (const auto& c : cases) {
        std::vector<std::string> args = {UPD_HOST_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--home", Home()});
        runs.push_back(args);
    }
    const auto results = RunCommands(runs);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].exitCode, cases[i].exitCode) << results[i].output;
        EXPECT_EQ(results[i].output, cases[i].output);
    }
    // The log holds what the console did not repeat.
    EXPECT_NE(ReadFile(fs::path(Home()) / "Log Files" / "upd-host.log").find("SPText"),
              std::string::npos);
}

TEST_F(FailureCause, NoLogLinesForAUserWhoMayOnlyRead) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    ASSERT_EQ(RunShell("chmod 0755 '" + m_dir.path().string() + "' && chmod -R a+rX '" + Home() +
                       "' && chmod 0755 '" + Home() + "/Log Files'")
                  .exitCode,
              0);
    const OtherUserCommand host = CopyForOtherUser(m_dir / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const std::vector<std::string>& asNobody = host.command;
    auto args = asNobody;
    args.insert(args.end(), {"client", "add", "branch", "--release", "15", "--packages", "702",
                             "--home", Home()});
    const auto add = RunCommand(args);
    EXPECT_EQ(add.exitCode, 1) << add.output;
    EXPECT_NE(add.output.find("readonly database"), std::string::npos) << add.output;
    // The reason line is followed by why no log could be written, not by a line of it.
    EXPECT_NE(add.output.find("\nclient: log: none could be written: cannot write " + Home() +
                              "/Log Files ("),
              std::string::npos)
        << add.output;
    EXPECT_EQ(add.output.find("cause (logged)"), std::string::npos) << add.output;
    EXPECT_FALSE(HasLogLine(add.output)) << add.output;
    args = asNobody;
    args.insert(args.end(), {"status", "--home", Home()});
    const auto status = RunCommand(args);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("stored baseline"), std::string::npos) << status.output;
    EXPECT_FALSE(HasLogLine(status.output)) << status.output;
}

TEST_F(FailureCause, AFullDiskSaysSo) {
    if (::geteuid() != 0 || RunCommand({"unshare", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    const std::string small = (m_dir / "small").string();
    const std::string home = Home();
    const std::string script =
        "set -e\n"
        "mount --make-rprivate / 2>/dev/null || true\n"
        "mkdir -p '" +
        small +
        "'\n"
        "mount -t tmpfs -o size=4m tmpfs '" +
        small +
        "' || exit 77\n"
        "cp -a '" +
        home + "/.' '" + small +
        "/'\n"
        "mount --bind '" +
        small + "' '" + home +
        "'\n"
        "dd if=/dev/zero of='" +
        home +
        "/fill' bs=4k 2>/dev/null || true\n"
        "set +e\n"
        "echo '== add'; " +
        std::string(UPD_HOST_BIN) + " client add branch --release 15 --packages 702 --home '" +
        home +
        "'; echo \"exit $?\"\n"
        "echo '== status'; " +
        std::string(UPD_HOST_BIN) + " status --home '" + home + "'; echo \"exit $?\"\n";
    const auto r = RunCommand({"unshare", "--mount", "sh", "-c", script});
    if (r.exitCode == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto status = r.output.find("== status");
    ASSERT_NE(status, std::string::npos) << r.output;
    const std::string add = r.output.substr(0, status);
    EXPECT_NE(add.find("exit 1"), std::string::npos) << r.output;
    EXPECT_NE(add.find("client: the disk holding " + home + " is full (0 bytes free)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(add.find("client: log: " + home + "/Log Files/upd-host.log\n"), std::string::npos)
        << r.output;
    EXPECT_FALSE(HasLogLine(r.output)) << r.output;
    EXPECT_NE(r.output.find("exit 0", status), std::string::npos) << r.output;
}

// The "cause (logged)" line of a failed command's output; empty when there is none.
std::string CauseLine(const std::string& output, const std::string& command) {
    const std::string lead = command + ": cause (logged): ";
    const size_t at = output.find(lead);
    return at == std::string::npos
               ? std::string()
               : output.substr(at + lead.size(), output.find('\n', at) - at - lead.size());
}

// The home of the baseline below: the generator's media of release 16 (the releases of the older
// layouts give a remote cache of release 16 nothing and only lengthen the synchronisation), with
// an older service pack of release 16 in the old layout converted for the new download model,
// synchronised into the database, the central server on service pack 10 and the remote cache's
// client registered. Made once per build of upd-host and the generator and copied by the case: a
// sanitized conversion and synchronisation take seconds.
HomeRecipe ConvertedRelease16Recipe() {
    HomeRecipe recipe("failure-cause-converted-16",
                      {{"settings", "set", "Use New Download", "1"},
                       {"convert-cache"},
                       {"sync-cache", "--mode", "both"},
                       {"client", "add", CentralName(), "--add-packages", "--packages", "702"},
                       {"settings", "set", "central version", "SP10_7409_R2"},
                       {"client", "add", "sync-16", "--release", "16", "--cert"}});
    const std::string cache = std::string(kHomeInTool) + "/SoftwareCache";
    recipe.tools = {{UPD_SAMPLECACHE_BIN, "--root", cache, "--kind", "16", "--seed", "1"},
                    {UPD_SAMPLECACHE_BIN, "--root", cache, "--kind", "16fixed", "--sp", "8",
                     "--seed", "2", "--stale-hotfixes", "1"}};
    return recipe;
}

// A baseline asked of a remote cache that nothing answers: the connection is the cause, not what
// the run logs after it (the package descriptions it could not read from the central cache's
// service packs). The home is ConvertedRelease16Recipe()'s.
TEST_F(FailureCause, ABaselineAgainstARemoteCacheThatIsDownNamesTheConnection) {
    const fs::path home = m_dir / "converted";
    ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, ConvertedRelease16Recipe(), home).failure, "");
    // The recipe's client add updated the central server's own row, the one init made.
    auto central = RunCommand({"sqlite3", (home / "updatepatches.db").string(),
                               "SELECT name FROM APP_Client WHERE id = 2"});
    ASSERT_EQ(central.exitCode, 0) << central.output;
    EXPECT_EQ(central.output, CentralName() + "\n");
    fs::create_directories(m_dir / "remote");
    const auto add = RunCommand({UPD_HOST_BIN, "agent", "add", "sync-16", "--cache-path",
                                 (m_dir / "remote").string(), "--home", home.string()});
    ASSERT_EQ(add.exitCode, 0) << add.output;
    const auto r = RunCommand({UPD_HOST_BIN, "agent", "baseline", "sync-16", "--peer",
                               "127.0.0.1:1", "--home", home.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(
        CauseLine(r.output, "agent"),
        "Failed to connect to the remote machine Error 150994985 (0x09000029, the address could "
        "not be reached):127.0.0.1:1: network error "
        "while connecting: Connection refused")
        << r.output;
    EXPECT_FALSE(HasLogLine(r.output)) << r.output;
    // The run logged other failures beside the connection's, and the cause is not one of them.
    const std::string log = ReadFile((home / "Log Files/upd-host.log").string());
    EXPECT_NE(log.find("127.0.0.1:1: network error while connecting"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to read windows package details"), std::string::npos) << log;
}

// The site of one service pack for 64-bit Windows and Linux, a binary of each 600,000 bytes (a
// cache of 1 MiB cannot take both), written once per build of the generator.
fs::path DownloadSite() {
    const fs::path folder =
        PreparedFolder("failure-cause-site", {UPD_SAMPLECACHE_BIN}, [](const fs::path& made) {
            const auto g =
                RunCommand({UPD_SAMPLECACHE_BIN, "--root", (made / "site").string(), "--kind",
                            "downloadsite", "--os", "3,16", "--sp", "10", "--updates", "0",
                            "--sp-updates", "0", "--files", "1", "--file-size", "600000"});
            return g.exitCode == 0 ? std::string() : g.output;
        });
    return folder.empty() ? folder : folder / "site" / "DownloadSite";
}

// A home whose central server runs the site's service pack, its download source the site served
// over HTTPS; the download of both sides, whose Linux side the faults below leave sound.
class FailureCauseOfADownload : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path generated = DownloadSite();
        ASSERT_FALSE(generated.empty());
        // Links to the generated files (copies on another file system): a case replaces the
        // file it changes.
        const std::string from = "'" + generated.string() + "' '" + Site() + "'";
        const auto copied = RunShell("cp -al " + from + " 2>/dev/null || { rm -rf '" + Site() +
                                     "' && cp -a " + from + "; }");
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
        for (const auto& entry : fs::directory_iterator(Site() + "/QDMedia/11.0.0"))
            m_sp = entry.path().filename().string();
        ASSERT_EQ(m_sp.rfind("SP10_", 0), 0u) << m_sp;
        const HomeRecipe recipe(
            "failure-cause-download",
            {{"client", "add", MachineName(), "--add-packages", "--packages", "702"}}, {}, false,
            {{"settings", "set", "central version", m_sp}});
        ASSERT_EQ(CopyPreparedHome(UPD_HOST_BIN, recipe, Home()).failure, "");
        std::string error;
        ASSERT_TRUE(downloadtest::MakeTestCertificates((m_dir / "ca").string(), "Cause Test CA",
                                                       m_certificates, error))
            << error;
    }

    std::string Home() const { return (m_dir / "home").string(); }
    std::string Site() const { return (m_dir / "site").string(); }
    // The service pack's folder of a side in the cache or on the site.
    std::string Side(const std::string& root, const std::string& os) const {
        return root + "/QDMedia/11.0.0/" + m_sp + "/" + os;
    }
    // Serves the site with the faults of `options` and makes it the home's download source.
    void Serve(downloadtest::SiteServer::Options options) {
        options.protocol = "https";
        options.root = Site();
        options.certificates = m_certificates;
        m_server = std::make_unique<downloadtest::SiteServer>(options);
        ASSERT_TRUE(m_server->Running()) << m_server->Output();
        const auto set =
            RunCommand({UPD_HOST_BIN, "download", "source", "--protocol", "https", "--server",
                        m_server->Address(), "--ca-file", m_certificates.caFile, "--home", Home()});
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }
    // The download of both sides (or of `sides`); with `tmpfsAt`, in a mount namespace of its
    // own in which a tmpfs of `tmpfsSize` (1 MiB) lies on that folder (made first). Exit 77 when
    // no tmpfs can be mounted.
    CommandResult Download(const std::string& tmpfsAt = "", const std::string& tmpfsSize = "1m",
                           std::vector<std::string> options = {}) const {
        std::vector<std::string> download = {UPD_HOST_BIN, "download", "--home", Home()};
        if (options.empty())
            options = {"--side", m_sp + ":3," + m_sp + ":16"};
        download.insert(download.end(), options.begin(), options.end());
        if (tmpfsAt.empty())
            return RunCommand(download);
        std::string script =
            "mount --make-rprivate / 2>/dev/null || true\n"
            "mkdir -p \"$1\" && mount -t tmpfs -o size=$2 tmpfs \"$1\" || exit 77\n"
            "shift 2\n"
            "exec \"$@\"\n";
        std::vector<std::string> args = {"unshare", "--mount", "sh",    "-c",
                                         script,    "sh",      tmpfsAt, tmpfsSize};
        args.insert(args.end(), download.begin(), download.end());
        return RunCommand(args);
    }
    // Checks a failed download's cause line: it holds each of `texts`, is a line of the log, and
    // is not the refused notice to the central server's address that the log holds too when a
    // side was recorded (`noticed`).
    void ExpectCause(const CommandResult& run, const std::vector<std::string>& texts,
                     bool noticed) const {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string cause = CauseLine(run.output, "download");
        for (const std::string& text : texts)
            EXPECT_NE(cause.find(text), std::string::npos) << text << "\n" << run.output;
        const std::string log = Home() + "/Log Files/upd-host.log";
        EXPECT_EQ(RunCommand({"grep", "-qF", cause, log}).exitCode, 0) << cause;
        EXPECT_EQ(cause.find("connect"), std::string::npos) << run.output;
        EXPECT_EQ(
            RunCommand({"grep", "-q", "Failed to connect to the remote machine", log}).exitCode ==
                0,
            noticed);
        EXPECT_NE(run.output.find("download: log: " + log + "\n"), std::string::npos) << run.output;
        EXPECT_FALSE(HasLogLine(run.output)) << run.output;
    }

    TempDir m_dir;
    std::string m_sp;  // "SP10_<transaction>_R<revision>"
    downloadtest::TestCertificates m_certificates;
    std::unique_ptr<downloadtest::SiteServer> m_server;
};

// A Windows file that does not match its checksum, and one the site sends without end: the fetch
// that refused it is the cause. The Linux side arrives and is recorded, and the notice of it to
// the central server's address, refused, is logged after them.
TEST_F(FailureCauseOfADownload, AFileTheFetchRefusedIsTheCause) {
    const std::string version = Side(Site(), "Windows") + "/version.txt";
    const std::string text = ReadFile(version);
    ASSERT_FALSE(text.empty());
    const struct {
        const char* fault;
        const char* cause;
    } cases[] = {
        {"changed", "] does not match its checksum ["},
        {"endless", "/Windows/version.txt] is larger than ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        downloadtest::SiteServer::Options options;
        fs::remove(version);  // a link to the generated file: replaced, not written through
        WriteFile(version, std::string(c.fault) == "changed" ? "not the listed bytes\n" : text);
        if (std::string(c.fault) == "endless")
            options.endless = {"/Windows/version.txt"};
        ASSERT_NO_FATAL_FAILURE(Serve(options));
        ExpectCause(Download(), {c.cause}, true);
        EXPECT_TRUE(fs::exists(Side(Home() + "/SoftwareCache", "Unix")));
        fs::remove(Home() + "/Log Files/upd-host.log");
    }
}

// A cache folder that is gone (a disk not mounted, a folder removed) fails the run before any side
// is checked: the cause is the free space the check could not read of it, and the run says that
// no side was checked, not that sides failed. The second run says the same.
TEST_F(FailureCauseOfADownload, ACacheFolderThatIsGoneIsTheCause) {
    ASSERT_NO_FATAL_FAILURE(Serve({}));
    fs::remove_all(Home() + "/SoftwareCache");
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto r = Download();
        ExpectCause(r,
                    {"Cannot get the space usage of [" + Home() +
                     "/SoftwareCache]: No such file or directory"},
                    false);
        EXPECT_TRUE(Has(r.output, "; the run failed, no side checked (the log says why)\n"))
            << r.output;
        EXPECT_FALSE(Has(r.output, "some sides failed")) << r.output;
        EXPECT_FALSE(fs::exists(Home() + "/SoftwareCache"));
    }
}

// A cache too small for the files is the cause, as the check found it, not the free space it
// logged; a disk that fills up under the fetch (a folder of the cache on a small tmpfs of its
// own, so the check finds room) is the write that failed. Root only, for the mounts.
TEST_F(FailureCauseOfADownload, ASpaceTheFilesDoNotFindIsTheCause) {
    if (::geteuid() != 0 || RunCommand({"unshare", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    ASSERT_NO_FATAL_FAILURE(Serve({}));
    // Which of the large files the check finds no room for depends on the order its workers
    // take them in.
    const struct {
        std::string tmpfsAt;
        std::vector<std::string> cause;
        bool noticed;
    } cases[] = {
        {Home() + "/SoftwareCache",
         {"Not enough space in the software cache for the ", " of [" + m_sp + ":", "]: they need [",
          "iB], and the cache has [", "iB] free"},
         false},
        {Side(Home() + "/SoftwareCache", "Windows"), {"No space left on device"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpfsAt);
        const auto run = Download(c.tmpfsAt);
        if (run.exitCode == 77)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << run.output;
        ExpectCause(run, c.cause, c.noticed);
        // The side without room counts every file it needs as pending, those without room
        // included: at least as many as the cause says its kind needs (the other kinds' files
        // count too; ASideWithoutRoomIsCountedAndSizedAsTheRunCountsIt checks the whole count).
        const std::string cause = CauseLine(run.output, "download");
        if (const auto need = cause.find("they need ["); need != std::string::npos) {
            const std::string files = cause.substr(need + 11, cause.find(']', need) - need - 11);
            std::istringstream rows(run.output);
            bool shown = false;
            for (std::string row; std::getline(rows, row);) {
                std::istringstream cells(row);
                std::string side, os, pending;
                cells >> side >> os;
                while (cells >> pending &&
                       pending.find_first_not_of("0123456789") != std::string::npos) {
                }
                shown = shown ||
                        (row.rfind(m_sp + ":", 0) == 0 && row.find("failed") != std::string::npos &&
                         !pending.empty() && std::stoull(pending) >= std::stoull(files));
            }
            EXPECT_TRUE(shown) << files << "\n" << run.output;
        }
        fs::remove(Home() + "/Log Files/upd-host.log");
    }
}

// The rows of a download's table: each side's OS name with its "side" and "pending" cells.
std::map<std::string, std::pair<std::string, std::string>> PendingByOS(const std::string& output,
                                                                       const std::string& sp) {
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const std::string& row : Lines(output)) {
        std::istringstream cells(row);
        std::string side, os, pending;
        if (row.rfind(sp + ":", 0) == 0 && cells >> side >> os >> pending)
            rows[os] = {side, pending};
    }
    return rows;
}

// A cache with room for neither side's binary: each side's row counts every file the side needs,
// of every kind, as a check with room counts them and as many as a run with room then fetches,
// whichever side and kind the cause names; and the cause gives its sizes in the form and unit of
// the summary's. Root only, for the mount.
TEST_F(FailureCauseOfADownload, ASideWithoutRoomIsCountedAndSizedAsTheRunCountsIt) {
    if (::geteuid() != 0 || RunCommand({"unshare", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    ASSERT_NO_FATAL_FAILURE(Serve({}));
    const std::string both = m_sp + ":3," + m_sp + ":16";
    const auto checked = Download("", "", {"--check-only", "--side", both});
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    const auto withRoom = PendingByOS(checked.output, m_sp);
    ASSERT_EQ(withRoom.size(), 2u) << checked.output;

    const auto run = Download(Home() + "/SoftwareCache", "256k");
    if (run.exitCode == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << run.output;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(PendingByOS(run.output, m_sp), withRoom) << run.output;
    const std::string cause = CauseLine(run.output, "download");
    const std::string size = R"(\[[0-9]+(\.[0-9])? (B|KiB|MiB|GiB|TiB)\])";
    std::smatch told;
    ASSERT_TRUE(std::regex_search(
        cause, told,
        std::regex(R"( of \[[^:\]]+:([^\]]+)\]: they need \[([0-9]+)\] file\(s\), )" + size +
                   "; the \\[2\\] side\\(s\\) of the [A-Za-z ]+ that share the space need " + size +
                   ", and the cache has " + size + " free$")))
        << run.output;
    const auto named = withRoom.find(told[1].str());
    ASSERT_NE(named, withRoom.end()) << run.output;
    EXPECT_LE(std::stoi(told[2].str()), std::stoi(named->second.second)) << run.output;

    const auto alone = Download("", "", {"--side", named->second.first});
    EXPECT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_TRUE(Has(alone.output, "download: fetched " + named->second.second + " files, "))
        << alone.output;
}

}  // namespace
