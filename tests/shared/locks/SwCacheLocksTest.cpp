// Software-cache lock files and the per-client named mutex, with real processes as lock holders
// and the job manager's running jobs in the database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "platform/version/FullVersion.h"
#include "src/shared/locks/ClientMutex.h"
#include "src/shared/locks/FXLockableResource.h"
#include "src/shared/locks/SwCacheLockFolder.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::WaitFor;
using testsupport::WriteFile;

// Only this job gets a row in JMJobInfo during SetUp. The other id has none, so a lock naming it
// counts as belonging to a job that is not running.
constexpr long long kRunningJob = 501;
constexpr long long kEndedJob = 502;

// A helper process that stays until the test ends.
std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv) {
    auto child = std::make_unique<ChildProcess>(argv);
    // Waiting for "ready" makes sure the helper program itself is running, with its final name and
    // arguments, before a lock check looks at the process.
    EXPECT_TRUE(WaitFor([&] { return child->Output().find("ready") != std::string::npos; }))
        << child->Output();
    return child;
}

// Gives each test a database with one client, whose install directory is the test home, and one
// running job of that client. The path helpers mirror the layout of the lock root, so tests can
// plant lock files by hand and compare them with the ones the code creates.
class SwCacheLocksTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because the inserts and the connection string below
        // depend on its database.
        DbEngineTest::SetUp();
        Exec("INSERT INTO APP_Client (id, name) VALUES (2, 'central')");
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().str() + "')");
        Exec("INSERT INTO JMJobInfo (jobId, trelloxId, opType) VALUES (" +
             std::to_string(kRunningJob) + ", 2, 36)");
        // Children find the same home and database.
        setenv("UPD_DB", connectionString().c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so it is removed here to keep children of
        // later tests from inheriting it.
        unsetenv("UPD_DB");
        DbEngineTest::TearDown();
    }

    fs::path Root() const { return home().path() / "Deployment" / "SwCacheLocks"; }
    fs::path Folder(const std::string& cache, const char* kind) const {
        return Root() / cache / kind;
    }
    std::vector<std::string> Helper(std::vector<std::string> args) const {
        args.insert(args.begin(), SHARED_JOBS_HELPER_BIN);
        return args;
    }
    // A process named "qdd", the suite's client daemon.
    std::string QddPath() const {
        // The symbolic link lets the same helper binary run under the name qdd. It is made on the
        // first call and reused later, since creating it twice would throw.
        const fs::path qdd = home().path() / "bin" / "qdd";
        if (!fs::exists(qdd)) {
            fs::create_directories(qdd.parent_path());
            fs::create_symlink(SHARED_JOBS_HELPER_BIN, qdd);
        }
        return qdd.string();
    }
    // The id of a process that has ended.
    long long DeadPid() {
        // Uses the id of a process that really ran and was killed. Waiting for "ready" first means
        // the kill hits a fully started helper.
        ChildProcess child(Helper({"sleep"}));
        WaitFor([&] { return child.Output().find("ready") != std::string::npos; });
        const long long pid = child.pid();
        child.Stop(SIGKILL);
        return pid;
    }

    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(SwCacheLocksTest);

// LockName(42, "7") gives "P42_J7.lock". The job is passed as text so that a test can also build
// the malformed "P42_J.lock" from an empty string.
std::string LockName(long long pid, const std::string& job) {
    return "P" + std::to_string(pid) + "_J" + job + ".lock";
}

// Every rule of lock validity, one lock file at a time, against real holders.
TEST_P(SwCacheLocksTest, LockValidityTable) {
    // These live holders differ only in what a check can see of them: no job option, the matching
    // job, another job, an option without its number, and the name qdd. The "-JobId" spelling also
    // shows that the option is recognised regardless of case, as the log check for job 999 below
    // confirms.
    auto plain = Start(Helper({"sleep"}));
    auto withJob = Start(Helper({"sleep", "-jobid", std::to_string(kRunningJob)}));
    auto otherJob = Start(Helper({"sleep", "-JobId", "999"}));
    auto jobidLast = Start(Helper({"sleep", "-jobid"}));
    auto qdd = Start({QddPath(), "sleep"});
    const long long dead = DeadPid();
    const long long self = getpid();
    const std::string running = std::to_string(kRunningJob);
    const std::string ended = std::to_string(kEndedJob);

    // The valid field is the expected return value and kept tells whether the file survives the
    // check. They differ only for own locks that are passed over: those do not count as valid, yet
    // must not be deleted.
    struct Row {
        std::string file;
        bool ignoreCurrent;
        bool valid;
        bool kept;
        const char* why;
    };
    // Job 0 needs nothing but a live process, so the plain helper's job-0 lock is valid while its
    // lock for job 501 is not. A lock for another job needs that job to be running and also a link
    // between process and job: either a matching -jobid argument or the process name qdd. A file
    // failing these rules is deleted by the check.
    const std::vector<Row> rows = {
        {"x.lock", false, false, false, "no P"},
        {"P" + std::to_string(plain->pid()) + ".lock", false, false, false, "no _"},
        {"P_J501.lock", false, false, false, "no process id"},
        {"P" + std::to_string(withJob->pid()) + "_501.lock", false, false, false, "no J"},
        {LockName(withJob->pid(), ""), false, false, false, "J without digits"},
        {LockName(dead, running), false, false, false, "dead process"},
        {LockName(dead, "0"), false, false, false, "dead process, job 0"},
        {LockName(plain->pid(), "0"), false, true, true, "job 0 of a live process"},
        {LockName(withJob->pid(), running), false, true, true, "running job with -jobid"},
        {LockName(withJob->pid(), ended), false, false, false, "job not running"},
        {LockName(otherJob->pid(), running), false, false, false, "-jobid of another job"},
        {LockName(jobidLast->pid(), running), false, false, false, "-jobid without a number"},
        {LockName(plain->pid(), running), false, false, false, "no -jobid, not qdd"},
        {LockName(qdd->pid(), running), false, true, true, "qdd seen from another program"},
        {LockName(self, running), true, false, true, "own lock passed over"},
        {LockName(self, "0"), true, false, true, "own job-0 lock passed over"},
        {LockName(self, running), false, false, false, "own lock, no -jobid, not qdd"},
        {LockName(self, "0"), false, true, true, "own job-0 lock counted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path folder = Folder("table", "WriteLocks");
        // Each row starts from an empty folder, because a valid lock left by an earlier row would
        // change the answer for the next one.
        fs::remove_all(folder);
        WriteFile(folder / row.file, "table");
        EXPECT_EQ(checkForValidLocks(folder.string(), row.ignoreCurrent), row.valid);
        EXPECT_EQ(fs::exists(folder / row.file), row.kept);
    }
    EXPECT_TRUE(m_log.Contains("ProcessId " + std::to_string(dead) + " is not running"));
    EXPECT_TRUE(m_log.Contains("Process Id [" + std::to_string(otherJob->pid()) +
                               "] has job Id [999] set which is different than the job Id [501] "
                               "in lock file, skipping it"));
    EXPECT_TRUE(m_log.Contains("Incorrect format found in lock file [x.lock]"));
}

// A daemon named "qdd" does not count another process of the same name, but counts itself.
TEST_P(SwCacheLocksTest, QddProcessRule) {
    auto otherQdd = Start({QddPath(), "sleep"});
    const fs::path folder = Folder("qddcache", "WriteLocks");
    WriteFile(folder / LockName(otherQdd->pid(), std::to_string(kRunningJob)), "qddcache");
    // The checker runs through the same link, so it is itself called qdd. In the validity table
    // the same kind of lock counted, because there the check came from a program with another
    // name.
    const auto check =
        testsupport::RunCommand({QddPath(), "check", home().str(), folder.string(), "0"});
    EXPECT_EQ(check.output, "none\n");
    EXPECT_TRUE(fs::is_empty(folder)) << "the other daemon's lock was stale to it";

    const auto own = testsupport::RunCommand(
        {QddPath(), "lockcheck", home().str(), "qddown", std::to_string(kRunningJob)});
    // The 3 is the result for a granted lock. The helper's command line has no -jobid, so its own
    // lock for job 501 is valid only through its process name.
    EXPECT_EQ(own.output, "3 valid\n");
}

TEST_P(SwCacheLocksTest, ValidLockListedBeforeStaleOnesEndsTheScan) {
    auto holder = Start(Helper({"sleep", "-jobid", std::to_string(kRunningJob)}));
    const fs::path folder = Folder("order", "ReadLocks");
    // The scan goes by name, and in byte order "A" sorts before "P" and "P" before "x". The first
    // check therefore meets the valid lock at once and leaves both later files alone, while a
    // stale file starting with "A" is met and deleted before the valid one ends the scan.
    const std::string valid = LockName(holder->pid(), std::to_string(kRunningJob));
    WriteFile(folder / valid, "order");
    WriteFile(folder / "x_stale.lock", "order");  // listed after "P..."
    WriteFile(folder / "y_stale.lock", "order");
    EXPECT_TRUE(checkForValidLocks(folder.string(), false));
    EXPECT_TRUE(fs::exists(folder / "x_stale.lock"));
    EXPECT_TRUE(fs::exists(folder / "y_stale.lock"));
    // Stale files listed first are deleted on the way.
    WriteFile(folder / "A_stale.lock", "order");
    EXPECT_TRUE(checkForValidLocks(folder.string(), false));
    EXPECT_FALSE(fs::exists(folder / "A_stale.lock"));
}

TEST_P(SwCacheLocksTest, ReleasingOwnAndStaleLocksKeepsThoseOfRunningJobs) {
    auto holder = Start(Helper({"sleep", "-jobid", std::to_string(kRunningJob)}));
    auto ownerOfNone = Start(Helper({"sleep"}));
    const fs::path folder = Folder("release", "WriteLocks");
    // Listed in this order: a stale lock first, then the running job's, then this process's own
    // and one of a live process whose job 0 lock stands while it lives.
    const std::string running = LockName(holder->pid(), std::to_string(kRunningJob));
    const std::string own = LockName(getpid(), "0");
    const std::string live = LockName(ownerOfNone->pid(), "0");
    WriteFile(folder / "A_stale.lock", "release");
    WriteFile(folder / running, "release");
    WriteFile(folder / own, "release");
    WriteFile(folder / live, "release");
    // Linux hands out no process id this large (its limit is 4194304), so the holder of this lock
    // cannot exist.
    WriteFile(folder / LockName(999999999, std::to_string(kRunningJob)), "release");
    int standing = -1;
    ASSERT_TRUE(releaseOwnAndStaleLocks(folder.string(), standing));
    // Of the five files, the running job's lock and the live process's job-0 lock remain. Unlike
    // checkForValidLocks, this scan does not stop at the first valid lock, or the count would be
    // 1.
    EXPECT_EQ(standing, 2);
    EXPECT_TRUE(fs::exists(folder / running));
    EXPECT_TRUE(fs::exists(folder / live));
    EXPECT_FALSE(fs::exists(folder / own));
    EXPECT_FALSE(fs::exists(folder / "A_stale.lock"));
    EXPECT_FALSE(fs::exists(folder / LockName(999999999, std::to_string(kRunningJob))));
    // A folder that cannot be listed releases nothing.
    EXPECT_FALSE(releaseOwnAndStaleLocks((folder / "missing").string(), standing));
    // The count is reset even on failure, so a caller must look at the return value first: 0 alone
    // does not mean that the folder is free of locks.
    EXPECT_EQ(standing, 0);
}

TEST_P(SwCacheLocksTest, ReadAndWriteRequests) {
    auto writer = Start(Helper({"sleep", "-jobid", std::to_string(kRunningJob)}));
    WriteFile(Folder("cacheA", "WriteLocks") / LockName(writer->pid(), "501"), "cacheA");
    std::string lockFile = "untouched";
    // After the lock file come the version, the operating system id, the job id and whether to
    // create the file. Here no version or system folder is wanted, and job 7 asks.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_READ, "cacheA", lockFile, nullptr, 0, 7, true, false),
              kSwCacheWriteLocked);
    // A refused request leaves the output string as it was and does not even create the folder for
    // its own kind of lock.
    EXPECT_EQ(lockFile, "untouched");
    EXPECT_FALSE(fs::exists(Folder("cacheA", "ReadLocks")));

    auto reader = Start(Helper({"sleep", "-jobid", std::to_string(kRunningJob)}));
    WriteFile(Folder("cacheB", "ReadLocks") / LockName(reader->pid(), "501"), "cacheB");
    // A reader blocks a writer, and the result differs from the one for a blocking writer, so the
    // caller can tell which kind of lock stands in the way.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheB", lockFile, nullptr, 0, 7, true, false),
              kSwCacheReadLocked);

    // A stale read lock is deleted and the write lock granted.
    const long long dead = DeadPid();
    WriteFile(Folder("cacheC", "ReadLocks") / LockName(dead, "501"), "cacheC");
    // Job 7 has no row in the database and is granted the lock all the same: the running-job rule
    // is applied to locks already in the folder, not to the job that asks.
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheC", lockFile, nullptr, 0, 7, true, false),
              kSwCacheLockGranted);
    EXPECT_FALSE(fs::exists(Folder("cacheC", "ReadLocks") / LockName(dead, "501")));
    const fs::path expected = Folder("cacheC", "WriteLocks") / LockName(getpid(), "7");
    EXPECT_EQ(lockFile, expected.string());
    // The content of a lock file is the cache path as it was requested.
    EXPECT_EQ(testsupport::ReadFile(expected), "cacheC");
    EXPECT_TRUE(m_log.Contains("Created lock file [" + expected.string() + "]"));

    // A folder holding only empty files is not examined: the empty file stays.
    WriteFile(Folder("cacheD", "WriteLocks") / LockName(dead, "1"), "");
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_READ, "cacheD", lockFile, nullptr, 0, 7, true, false),
              kSwCacheLockGranted);
    // By its name this lock is stale, as its process is dead, and a scan would have deleted it.
    // That it survives shows that the folder was not scanned.
    EXPECT_TRUE(fs::exists(Folder("cacheD", "WriteLocks") / LockName(dead, "1")));
}

TEST_P(SwCacheLocksTest, TestOnlyStagingAndBadRequestsCreateNothing) {
    std::string lockFile = "untouched";
    // With creation switched off the call only answers whether the lock could be had, so not even
    // the lock root appears.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheE", lockFile, nullptr, 0, 7, false, false),
              kSwCacheLockGranted);
    EXPECT_FALSE(fs::exists(Root()));
    // This overload takes no version or system id, and its last argument asks for the staging
    // cache. The answer is "granted" although no lock is made, so a granted result does not by
    // itself mean that a lock file exists.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheE", lockFile, 7, true, false, true),
              kSwCacheLockGranted);
    EXPECT_TRUE(m_log.Contains("Staging cache is no longer supported, skipping the lock"));
    EXPECT_FALSE(fs::exists(Root()));
    EXPECT_EQ(getLockOnSwCache(static_cast<TK_LOCKTYPE>(7), "cacheE", lockFile, nullptr, 0, 7, true,
                               false),
              kSwCacheLockError);
    EXPECT_TRUE(m_log.Contains("Invalid lock type 7"));
    // An empty cache path would name the lock root itself, so it is an error like an unknown lock
    // type.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "", lockFile, nullptr, 0, 7, true, false),
              kSwCacheLockError);
    EXPECT_EQ(lockFile, "untouched");
}

// The cache path goes below the lock root as it is, so that other processes of the suite find the
// same lock files; it never leads out of the root.
TEST_P(SwCacheLocksTest, CachePathsBelowTheLockRoot) {
    struct Case {
        std::string cache;
        std::string folder;  // below the root; empty when refused
    };
    // Leading, doubled and trailing slashes are dropped, but a "." between two names stays in the
    // path. Paths that come down to the root itself, such as "." and "/", are refused, as are
    // those with a ".." component. The last entry gives its length explicitly because the literal
    // would otherwise end at the zero byte, as would a file name handed to the system.
    const Case cases[] = {
        {"/abs/cache", "abs/cache"},
        {"cache//x/", "cache/x"},
        {"ua-client.example", "ua-client.example"},
        {"a/./b", "a/./b"},
        {"a\\..\\..\\b", "a\\..\\..\\b"},  // one folder name on this platform
        {"..", ""},
        {"../../escape", ""},
        {"a/../../escape", ""},
        {"/abs/..", ""},
        {".", ""},
        {"/", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache);
        std::string lockFile = "untouched";
        const int result =
            getLockOnSwCache(TK_LOCK_WRITE, c.cache, lockFile, nullptr, 0, 9, true, false);
        if (c.folder.empty()) {
            EXPECT_EQ(result, kSwCacheLockError);
            EXPECT_EQ(lockFile, "untouched");
            continue;
        }
        ASSERT_EQ(result, kSwCacheLockGranted);
        // Compared as text, so a path that was normalised on the way, say "a/./b" turned into
        // "a/b", would fail here.
        const std::string expected =
            Root().string() + "/" + c.folder + "/WriteLocks/" + LockName(getpid(), "9");
        EXPECT_EQ(lockFile, expected);
        // The file keeps the requested spelling, not the folder's: for "/abs/cache" it holds the
        // leading slash that the folder path lacks.
        EXPECT_EQ(testsupport::ReadFile(expected), c.cache);
        fs::remove(expected);
    }
    // These are the places the refused paths would reach from Deployment/SwCacheLocks:
    // "a/../../escape" climbs one level net, to Deployment/escape, and "../../escape" climbs two,
    // to escape in the home.
    EXPECT_FALSE(fs::exists(home().path() / "Deployment" / "escape"));
    EXPECT_FALSE(fs::exists(home().path() / "escape"));
    EXPECT_TRUE(m_log.Contains("Cache path [../../escape] names a parent folder"));
}

// A symbolic link below the lock root is never followed out of it; one that stays inside is.
TEST_P(SwCacheLocksTest, LinksDoNotLeadOutOfTheLockRoot) {
    const fs::path outside = home().path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(Root() / "real");
    // Three kinds of link are set up: "away" leaves the root at the cache folder, "alias" stays
    // inside it, and cacheL is a real folder whose WriteLocks leads outside. The last one shows
    // that the complete lock folder has to be checked, not just the cache path.
    fs::create_symlink(outside, Root() / "away");
    fs::create_symlink(Root() / "real", Root() / "alias");
    fs::create_directories(Root() / "cacheL");
    fs::create_symlink(outside, Root() / "cacheL" / "WriteLocks");

    std::string lockFile = "untouched";
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "away/x", lockFile, nullptr, 0, 9, true, false),
              kSwCacheLockError);
    // A request that would create nothing is refused as well, so locks outside the root are not
    // consulted either.
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_READ, "away", lockFile, nullptr, 0, 9, false, false),
              kSwCacheLockError);
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheL", lockFile, nullptr, 0, 9, true, false),
              kSwCacheLockError);
    EXPECT_EQ(lockFile, "untouched");
    // Neither a lock file nor a subfolder such as "x" may have been made through the links before
    // the refusal.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(m_log.Contains("outside [" + Root().string() + "], refused"));

    ASSERT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "alias/x", lockFile, nullptr, 0, 9, true, false),
              kSwCacheLockGranted);
    EXPECT_TRUE(fs::exists(Root() / "real" / "x" / "WriteLocks" / LockName(getpid(), "9")));
}

TEST_P(SwCacheLocksTest, VersionAndOperatingSystemFolders) {
    FullVersion version;
    version.Set(FullVersion::eSPMajor, 24);
    version.Set(FullVersion::eSPTransactionId, 100);
    std::string lockFile;
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_READ, "cacheV", lockFile, &version, 3, 9, true, false),
              kSwCacheLockGranted);
    const fs::path file(lockFile);
    EXPECT_EQ(file.parent_path().filename(), "ReadLocks");
    // The layout is root, cache, version, operating system, kind of lock, file. Three steps up
    // from the file is the version folder and four is the cache.
    EXPECT_EQ(file.parent_path().parent_path().parent_path().filename(),
              version.formatted_str(FullVersion::eFormatFolderName));
    EXPECT_EQ(file.parent_path().parent_path().parent_path().parent_path(), Root() / "cacheV");
    // An OS id outside 1..34 adds no OS folder.
    ASSERT_EQ(getLockOnSwCache(TK_LOCK_READ, "cacheV", lockFile, &version, 0, 10, true, false),
              kSwCacheLockGranted);
    // Without a system folder the version folder sits directly above ReadLocks, one level nearer
    // than before.
    EXPECT_EQ(fs::path(lockFile).parent_path().parent_path().filename(),
              version.formatted_str(FullVersion::eFormatFolderName));
}

// Locks taken with job id 0 (as the remote-cache operations take theirs) stand while their
// process lives.
TEST_P(SwCacheLocksTest, JobZeroLockStandsWhileItsProcessLives) {
    const std::string barrier = (home().path() / "go").string();
    // The barrier file exists before the child starts, so the helper passes its wait at once and
    // takes the lock straight away.
    WriteFile(barrier, "");
    // The "2" is the numeric lock type for a write lock, which is why the request below is
    // answered with kSwCacheWriteLocked.
    auto holder =
        std::make_unique<ChildProcess>(Helper({"lock", home().str(), "2", "cacheZ", "0", barrier}));
    ASSERT_TRUE(WaitFor([&] { return holder->Output().find("3 ") == 0; })) << holder->Output();
    std::string lockFile;
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheZ", lockFile, nullptr, 0, 7, true, false),
              kSwCacheWriteLocked);
    // A killed process cannot remove its lock file. The next request finds the process gone,
    // treats the lock as stale and is granted its own.
    holder->Stop(SIGKILL);
    EXPECT_EQ(getLockOnSwCache(TK_LOCK_WRITE, "cacheZ", lockFile, nullptr, 0, 7, true, false),
              kSwCacheLockGranted);
}

// Processes released at the same moment race for one write lock: exactly one is granted. Stale
// lock files of an ended process make every racer's check take a while, so that without the
// exclusion several racers would find the folder free. The racers of every round start together
// (a process start takes seconds on a busy machine), and each round's racers are released once
// all of them wait at its barrier.
TEST_P(SwCacheLocksTest, RacingWritersExactlyOneWins) {
    const long long dead = DeadPid();
    constexpr int kRounds = 3;
    constexpr int kRacers = 4;
    std::vector<std::vector<std::unique_ptr<ChildProcess>>> rounds(kRounds);
    auto cache = [](int round) { return "race" + std::to_string(round); };
    auto barrier = [&](int round) { return home().path() / ("go" + std::to_string(round)); };
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 200; ++i) {
            WriteFile(Folder(cache(round), "WriteLocks") / LockName(dead, std::to_string(1000 + i)),
                      "x");
        }
        for (int i = 0; i < kRacers; ++i) {
            // Half take job-0 locks, half locks of the running job named on their command line.
            const std::string job = i % 2 == 0 ? "0" : std::to_string(kRunningJob);
            // The helper ignores the trailing -jobid and its value. They are there for the other
            // racers, whose checks read them from this process's command line; without them a lock
            // for job 501 would look stale and a second racer could win.
            rounds[round].push_back(
                std::make_unique<ChildProcess>(Helper({"lock", home().str(), "2", cache(round), job,
                                                       barrier(round).string(), "-jobid", job})));
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        auto waiting = [&] {
            int count = 0;
            for (const auto& racer : rounds[round]) {
                // Each racer announces itself in a file carrying its own process id, so racers of
                // the same round cannot be mistaken for one another.
                const std::string ready =
                    barrier(round).string() + ".ready." + std::to_string(racer->pid());
                count += fs::exists(ready);
            }
            return count;
        };
        ASSERT_TRUE(WaitFor([&] { return waiting() == kRacers; }, std::chrono::seconds(60)))
            << waiting();
        WriteFile(barrier(round), "");
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int granted = 0, refused = 0;
        for (auto& racer : rounds[round]) {
            // The whole line has to be there before it is read, since a partly delivered result
            // would count as neither granted nor refused.
            ASSERT_TRUE(WaitFor([&] { return racer->Output().find('\n') != std::string::npos; },
                                std::chrono::seconds(60)))
                << racer->Output();
            const std::string out = racer->Output();
            // The helper prints the result first: 3 for granted, 2 for a standing write lock.
            // Winners stay alive after printing, so a slow racer still finds a valid lock and not
            // a stale one.
            granted += out.rfind("3 ", 0) == 0;
            refused += out.rfind("2 ", 0) == 0;
        }
        EXPECT_EQ(granted, 1);
        EXPECT_EQ(refused, kRacers - 1);
        int files = 0;
        for ([[maybe_unused]] const auto& entry :
             fs::directory_iterator(Folder(cache(round), "WriteLocks"))) {
            ++files;
        }
        // The winner's file is the only one left: all 200 stale files are gone and the three
        // losers left nothing behind.
        EXPECT_EQ(files, 1);
    }
}

TEST(ClientMutexTest, SecondProcessGetsNothingWhileTheFirstHoldsIt) {
    testsupport::TempDir home;
    platform::base::SetInstanceHome(home.path());
    platform::log::LogCapture log(10);
    FXNamedMutex* mutex = checkAndCreateMutex(7);
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(log.Contains("Successfully got the lock on 7_lock"));
    EXPECT_TRUE(fs::exists(home.path() / "run" / "mutex" / "7_lock"));
    // The other process waits its 120 seconds (120 ms on its scaled clock) and gets nothing.
    const auto other = testsupport::RunCommand({SHARED_JOBS_HELPER_BIN, "mutex", home.str(), "7"});
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_EQ(other.output, "null\n");
    EXPECT_TRUE(releaseMutex(mutex, 7));
    EXPECT_TRUE(log.Contains("successfully unlocked the mutex on [7_lock]"));
    ChildProcess next({SHARED_JOBS_HELPER_BIN, "mutex", home.str(), "7"});
    EXPECT_TRUE(WaitFor([&] { return next.Output() == "got\n"; })) << next.Output();
    // Releasing a null mutex counts as success, so a caller whose checkAndCreateMutex returned
    // nothing may still call it.
    EXPECT_TRUE(releaseMutex(nullptr, 7));
    // The instance home is a setting of the whole process and must not keep pointing at the
    // temporary folder after this test.
    platform::base::SetInstanceHome({});
}

// The wait hooks run only when the mutex is held elsewhere: first the one before the wait, then
// the one after it, also when the wait ends without the mutex.
TEST(ClientMutexTest, WaitHooksRunOnlyAroundAWait) {
    testsupport::TempDir home;
    platform::base::SetInstanceHome(home.path());
    std::vector<std::string> calls;
    const auto before = [&] { calls.push_back("before"); };
    const auto after = [&] { calls.push_back("after"); };
    FXNamedMutex* free = checkAndCreateMutex(8, before, after);
    ASSERT_NE(free, nullptr);
    EXPECT_TRUE(calls.empty());
    // Released before the holder starts, since the child could not print "got" while this process
    // still has the mutex.
    EXPECT_TRUE(releaseMutex(free, 8));

    ChildProcess holder({SHARED_JOBS_HELPER_BIN, "mutex", home.str(), "8"});
    EXPECT_TRUE(WaitFor([&] { return holder.Output() == "got\n"; })) << holder.Output();
    {
        // The 120 seconds of the wait pass as 120 ms.
        platform::clock::ScopedTimeScale fast(0.001);
        EXPECT_EQ(checkAndCreateMutex(8, before, after), nullptr);
    }
    // Exactly one call of each hook, although the wait ended without the mutex: whatever the first
    // hook sets up can rely on the second to undo it.
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "after"}));
    platform::base::SetInstanceHome({});
}

}  // namespace
