// The one-writer lock of a software cache: taken again on the thread that holds it, refused to
// another thread and to another process with the holder named, released by the kernel when a
// holder is killed, removed by its last holder, and never taken through a link at its name.
// flock(1) and a Python holder are the independent processes.
#include "src/shared/locks/CacheWriterLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WaitFor;
using upd::shared::CacheWriterLock;

// Whether flock(1), another process, finds the cache's lock file locked.
bool LockedForOthers(const fs::path& cache) {
    return RunCommand({"flock", "-n", (cache / CacheWriterLock::kFileName).string(), "true"})
               .exitCode != 0;
}

// What a lock taken on another thread of this process says.
std::string RefusalOnAnotherThread(const fs::path& cache) {
    std::string refusal = "taken";
    std::thread([&] {
        CacheWriterLock other(cache.string(), "a conversion");
        if (!other.Held())
            refusal = other.Refusal();
    }).join();
    return refusal;
}

TEST(CacheWriterLockTest, TheHoldingThreadTakesItAgainAndEveryOtherRunIsRefused) {
    testsupport::TempDir cache;
    const std::string pid = std::to_string(::getpid());
    {
        CacheWriterLock first(cache.str(), "a download");
        ASSERT_TRUE(first.Held()) << first.Refusal();
        EXPECT_NE(ReadFile(cache / CacheWriterLock::kFileName).find("process " + pid + " ("),
                  std::string::npos);
        {
            // A conversion that synchronises the database as its last step, on its own thread.
            CacheWriterLock nested(cache.str(), "a synchronisation into the database");
            EXPECT_TRUE(nested.Held()) << nested.Refusal();
        }
        // The nested holder's end leaves the lock with the first.
        EXPECT_TRUE(LockedForOthers(cache.path()));
        const std::string refusal = RefusalOnAnotherThread(cache.path());
        EXPECT_NE(refusal.find("the cache " + cache.str() + " is in use by process " + pid),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find(" for a download"), std::string::npos) << refusal;
    }
    EXPECT_FALSE(fs::exists(cache / CacheWriterLock::kFileName));
    EXPECT_FALSE(LockedForOthers(cache.path()));
    // The second run, once the first has ended.
    EXPECT_EQ(RefusalOnAnotherThread(cache.path()), "taken");
}

TEST(CacheWriterLockTest, AnotherProcessIsNamedAndAKilledOneBlocksNothing) {
    testsupport::TempDir cache;
    const fs::path file = cache / CacheWriterLock::kFileName;
    {
        ChildProcess holder({"python3", "-c",
                             "import fcntl, sys, time\n"
                             "f = open(sys.argv[1], 'w')\n"
                             "fcntl.flock(f, fcntl.LOCK_EX)\n"
                             "f.write('process 4242 (upd-host) since 2026-01-01 10:00:00 for a "
                             "download\\n'); f.flush()\n"
                             "print('held', flush=True)\n"
                             "time.sleep(60)\n",
                             file.string()});
        ASSERT_TRUE(WaitFor([&] { return holder.Output().find("held") != std::string::npos; }))
            << holder.Output();
        CacheWriterLock refused(cache.str(), "a conversion");
        EXPECT_FALSE(refused.Held());
        EXPECT_EQ(refused.Refusal(), "the cache " + cache.str() +
                                         " is in use by process 4242 (upd-host) since "
                                         "2026-01-01 10:00:00 for a download");
        holder.Stop(SIGKILL);
    }
    // The killed holder's file stays, its lock went with it.
    ASSERT_TRUE(fs::exists(file));
    CacheWriterLock taken(cache.str(), "a conversion");
    EXPECT_TRUE(taken.Held()) << taken.Refusal();
    EXPECT_NE(ReadFile(file).find(" for a conversion\n"), std::string::npos) << ReadFile(file);
}

TEST(CacheWriterLockTest, ALinkAtItsNameIsNotFollowed) {
    testsupport::TempDir cache;
    testsupport::TempDir elsewhere;
    std::ofstream(elsewhere / "target") << "not the cache's\n";
    fs::create_symlink(elsewhere / "target", cache / CacheWriterLock::kFileName);
    CacheWriterLock lock(cache.str(), "a download");
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(lock.Refusal().find("cannot lock the cache " + cache.str()), std::string::npos)
        << lock.Refusal();
    EXPECT_EQ(ReadFile(elsewhere / "target"), "not the cache's\n");
    EXPECT_TRUE(fs::is_symlink(cache / CacheWriterLock::kFileName));
}

}  // namespace
