// The read commands only read: 'status' works for a user who may only read the home, and 'events'
// and 'status' work on a home whose disk is full before the database's shared-memory index (the
// WAL index) exists. A home the user may not enter at all is told as such. Each runs the real
// program; the full disk is a small tmpfs mounted over the home in a private mount namespace (root
// only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/HostRecipe.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

std::string Home(const TempDir& dir) {
    return (dir / "home").string();
}

void Init(const TempDir& dir) {
    const auto copy = CopyPreparedHome(UPD_HOST_BIN, hosttest::HostRecipe(), dir / "home");
    ASSERT_EQ(copy.failure, "");
}

// 'status' once failed for such a user: it opened the home for writing.
TEST(ReadOnlyHome, StatusWorksForAUserWhoMayOnlyRead) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    ASSERT_EQ(
        RunShell("chmod 0755 '" + dir.path().string() + "' && chmod -R a+rX '" + Home(dir) + "'")
            .exitCode,
        0);
    OtherUserCommand host = CopyForOtherUser(dir / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const auto before = RunShell("cd '" + Home(dir) + "' && find . -newer settings.ini | sort");
    host.command.insert(host.command.end(), {"status", "--home", Home(dir)});
    auto r = RunCommand(host.command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("stored baseline"), std::string::npos) << r.output;
    EXPECT_EQ(RunShell("cd '" + Home(dir) + "' && find . -newer settings.ini | sort").output,
              before.output);
    // As root it changes nothing in the database either: the file keeps its journal mode.
    const auto db = dir / "home" / "updatepatches.db";
    ASSERT_EQ(RunCommand({"sqlite3", db.string(), "PRAGMA journal_mode=DELETE"}).exitCode, 0);
    r = RunCommand({UPD_HOST_BIN, "status", "--home", Home(dir)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(RunCommand({"sqlite3", db.string(), "PRAGMA journal_mode"}).output, "delete\n");
}

// A home this user may not enter looks missing from where it stands; the commands say what it
// is: the home cannot be read by this user, and which folder (the home, then one above it) keeps
// the user out, whose it is and its mode, read with stat(1). Never "no instance home ... run init
// first", and exit 1, not a usage error.
TEST(ReadOnlyHome, AHomeThisUserMayNotEnterIsToldAsSuch) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;
    TempDir programs;  // open to the other user while `dir` is closed
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    ASSERT_EQ(RunShell("chmod 0755 '" + programs.str() + "' '" + dir.str() + "'").exitCode, 0);
    OtherUserCommand host = CopyForOtherUser(programs / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const std::string uid = RunShell("id -u nobody").output;
    ASSERT_FALSE(uid.empty());
    const auto run = [&](const std::string& command) {
        std::vector<std::string> argv = host.command;
        argv.insert(argv.end(), {command, "--home", Home(dir)});
        return RunCommand(argv);
    };
    const struct {
        const char* closed;  // the folder made 0700
        std::string folder;
    } cases[] = {{"the home", Home(dir)}, {"a folder above it", dir.str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        ASSERT_EQ(RunShell("chmod 0755 '" + dir.str() + "' '" + Home(dir) + "' && chmod 0700 '" +
                           c.folder + "'")
                      .exitCode,
                  0);
        const std::string owner = RunShell("stat -c %U:%G '" + c.folder + "'").output;
        const std::string expected =
            "the home " + Home(dir) + " cannot be read by user nobody (uid " +
            uid.substr(0, uid.find('\n')) + "): " + c.folder + " belongs to " +
            owner.substr(0, owner.find('\n')) +
            " (mode 0700) and does not let it in; run the command as a user who may read the home";
        for (const char* command : {"download", "status"}) {
            const auto r = run(command);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
                      std::string(command) + ": " + expected);
            EXPECT_EQ(r.output.find("no instance home"), std::string::npos) << r.output;
        }
    }
    ASSERT_EQ(RunShell("chmod 0755 '" + dir.str() + "'").exitCode, 0);
}

// A home the user may enter whose files are as init made them (its owner's only): the commands
// say that this user cannot read the database file, whose it is and its mode (read with stat(1)),
// as they say for a home it may not enter; never the engine's "unable to open database file".
TEST(ReadOnlyHome, ADatabaseFileThisUserMayNotReadIsToldAsSuch) {
    if (::geteuid() != 0 || RunCommand({"runuser", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and runuser to run as another user";
    TempDir dir;
    TempDir programs;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const std::string database = Home(dir) + "/updatepatches.db";
    // The folders open to everyone, settings.ini readable: only the database file is closed.
    ASSERT_EQ(
        RunShell("chmod 0755 '" + programs.str() + "' '" + dir.str() + "' && find '" + Home(dir) +
                 "' -type d -exec chmod a+rx {} + && chmod a+r '" + Home(dir) + "/settings.ini' '" +
                 Home(dir) + "/.home-ready'; chmod 0600 '" + database + "'")
            .exitCode,
        0);
    OtherUserCommand host = CopyForOtherUser(programs / "bin", UPD_HOST_BIN);
    ASSERT_EQ(host.failure, "");
    const std::string uid = RunShell("id -u nobody").output;
    const std::string owner = RunShell("stat -c %U:%G '" + database + "'").output;
    const std::string expected = "the database file " + database + " cannot be read by user " +
                                 "nobody (uid " + uid.substr(0, uid.find('\n')) +
                                 "): it belongs to " + owner.substr(0, owner.find('\n')) +
                                 " (mode 0600); run the command as a user who may read it";
    for (const char* command : {"status", "events"}) {
        std::vector<std::string> argv = host.command;
        argv.insert(argv.end(), {command, "--home", Home(dir)});
        const auto r = RunCommand(argv);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output.rfind(std::string(command) + ": " + expected, 0), 0u) << r.output;
        EXPECT_EQ(r.output.find("unable to open"), std::string::npos) << r.output;
    }
}

// A full disk: the home is copied into a 4 MiB tmpfs mounted over it, the rest of the tmpfs is
// filled, and no -wal or -shm file exists. Both read commands answer.
TEST(ReadOnlyHome, ReadCommandsWorkOnAFullDisk) {
    if (::geteuid() != 0 || RunCommand({"unshare", "--help"}).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare to mount a small tmpfs";
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(Init(dir));
    const std::string home = Home(dir);
    ASSERT_FALSE(fs::exists(dir / "home" / "updatepatches.db-wal"));
    ASSERT_FALSE(fs::exists(dir / "home" / "updatepatches.db-shm"));
    const std::string script =
        "set -e\n"
        "mount --make-rprivate / 2>/dev/null || true\n"
        "mkdir -p '" +
        (dir / "small").string() +
        "'\n"
        "mount -t tmpfs -o size=4m tmpfs '" +
        (dir / "small").string() +
        "' || exit 77\n"
        "cp -a '" +
        home + "/.' '" + (dir / "small").string() +
        "/'\n"
        "mount --bind '" +
        (dir / "small").string() + "' '" + home +
        "'\n"
        "dd if=/dev/zero of='" +
        home +
        "/fill' bs=4k 2>/dev/null || true\n"
        "test \"$(df --output=avail -k '" +
        home +
        "' | tail -1 | tr -d ' ')\" = 0\n"
        "set +e\n"
        "echo '== events'; " +
        std::string(UPD_HOST_BIN) + " events --home '" + home +
        "'; echo \"exit $?\"\n"
        "echo '== status'; " +
        std::string(UPD_HOST_BIN) + " status --home '" + home + "'; echo \"exit $?\"\n";
    const auto r = RunCommand({"unshare", "--mount", "sh", "-c", script});
    if (r.exitCode == 77)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto events = r.output.find("== events");
    const auto status = r.output.find("== status");
    ASSERT_NE(status, std::string::npos) << r.output;
    const std::string eventsOut = r.output.substr(events, status - events);
    const std::string statusOut = r.output.substr(status);
    EXPECT_NE(eventsOut.find("no events recorded"), std::string::npos) << r.output;
    EXPECT_NE(eventsOut.find("exit 0"), std::string::npos) << r.output;
    EXPECT_NE(statusOut.find("exit 0"), std::string::npos) << r.output;
    EXPECT_NE(statusOut.find("stored baseline"), std::string::npos) << r.output;
}

}  // namespace
