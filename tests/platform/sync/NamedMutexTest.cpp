/*
 * Checks that a named mutex is one recursive lock per name, shared by the objects, threads and
 * processes that use that name. It is backed by a file under the instance home, which the fixture
 * points at a temporary folder before a test makes its mutexes. Threads are asked through
 * OtherThreadGets, processes through the helper program, which is given the same home and answers
 * with exit code 0 for taken and 3 for not taken.
 */
#include "platform/sync/QdNamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/base/InstanceHome.h"
#include "platform/log/LogCapture.h"
#include "tests/platform/sync/SyncTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

// Gives each test a home of its own. The member m_home is built before the constructor body and
// destroyed after the destructor body, so the home setting is cleared while the folder still
// exists.
class QdNamedMutexTest : public ::testing::Test {
  protected:
    QdNamedMutexTest() { platform::base::SetInstanceHome(m_home.path()); }
    ~QdNamedMutexTest() override { platform::base::SetInstanceHome({}); }

    std::string Home() const { return m_home.str(); }

    // Whether another thread of this process can take the mutex within timeoutMs.
    static bool OtherThreadGets(const char* name, long timeoutMs) {
        bool got = false;
        std::thread other([&] {
            // A new object on the new thread: a refusal then comes from the shared name, not from
            // a shared object.
            QdNamedMutex mutex(name);
            got = mutex.lock(timeoutMs);
            if (got)
                mutex.unlock();
        });
        other.join();
        return got;
    }

    testsupport::TempDir m_home;
};

TEST_F(QdNamedMutexTest, IsRecursivePerThreadAcrossObjects) {
    QdNamedMutex first("7_lock");
    QdNamedMutex second("7_lock");
    ASSERT_TRUE(first.lock(-1));
    ASSERT_TRUE(first.TryLock());
    ASSERT_TRUE(second.TryLock());
    // Both objects report the one count for the name. Of the 3 levels, one is given back through
    // second and one through first, which leaves 1 and still keeps other threads out.
    EXPECT_EQ(first.getLockCnt(), 3);
    EXPECT_EQ(second.getLockCnt(), 3);
    EXPECT_FALSE(OtherThreadGets("7_lock", 1));
    EXPECT_TRUE(second.unlock());
    EXPECT_TRUE(first.unlock());
    EXPECT_FALSE(OtherThreadGets("7_lock", 1));
    EXPECT_TRUE(first.unlock());
    EXPECT_EQ(first.getLockCnt(), 0);
    EXPECT_FALSE(first.unlock());
    EXPECT_TRUE(OtherThreadGets("7_lock", 1));
    EXPECT_TRUE(OtherThreadGets("8_lock", 1));  // another name is another mutex
}

TEST_F(QdNamedMutexTest, TimedWaitInProcessFailsWhileHeld) {
    platform::clock::ScopedTimeScale fast(0.001);
    QdNamedMutex mutex("12_lock");
    ASSERT_TRUE(mutex.lock(-1));
    EXPECT_FALSE(OtherThreadGets("12_lock", 120000));
    std::thread other([] {
        QdNamedMutex theirs("12_lock");
        EXPECT_FALSE(theirs.unlock());  // not the holder
    });
    other.join();
    EXPECT_TRUE(mutex.unlock());
}

TEST_F(QdNamedMutexTest, DestroyingAHeldMutexReleasesIt) {
    {
        QdNamedMutex mutex("3_lock");
        ASSERT_TRUE(mutex.lock(-1));
        // Two levels are open when the scope ends, so the destructor has to drop the whole hold,
        // not a single level.
        ASSERT_TRUE(mutex.lock(-1));
    }
    EXPECT_TRUE(OtherThreadGets("3_lock", 1));
}

TEST_F(QdNamedMutexTest, ALockLeftByAnEndedThreadGoesWithTheLastObject) {
    // Held by pointer so that the test can choose when the object goes: after the locking thread
    // has ended and after a child has tried.
    auto mutex = std::make_unique<QdNamedMutex>("5_lock");
    std::thread holder([&] { EXPECT_TRUE(mutex->lock(-1)); });
    holder.join();  // ended without unlocking
    auto childTries = [&] {
        return testsupport::RunCommand({SYNC_HELPER_BIN, "try", Home(), "5_lock", "20"}).exitCode;
    };
    // The end of the thread does not free the lock; the open file still holds it against other
    // processes.
    EXPECT_EQ(childTries(), 3);
    // The capture has to exist before the reset, because the line is logged while the object is
    // destroyed.
    platform::log::LogCapture log;
    mutex.reset();
    EXPECT_TRUE(log.Contains("Named mutex file closed while held"));
    EXPECT_EQ(childTries(), 0);
}

TEST_F(QdNamedMutexTest, FilesStayInsideTheMutexFolder) {
    const std::filesystem::path folder = m_home.path() / "run" / "mutex";
    struct Case {
        const char* name;
        const char* file;
    };
    // A slash becomes %2F and a blank %20, so a name stays one file name and cannot climb out of
    // the folder. The names "." and ".." are encoded completely, while the dot in "v1.2-x" stays
    // as it is.
    const Case cases[] = {
        {"7_lock", "7_lock"}, {"a/../b", "a%2F..%2Fb"},       {"..", "%2E%2E"},
        {".", "%2E"},         {"with blank", "with%20blank"}, {"v1.2-x", "v1.2-x"}};
    for (const Case& c : cases) {
        QdNamedMutex mutex(c.name);
        ASSERT_TRUE(mutex.IsValid()) << c.name;
        EXPECT_EQ(mutex.getPath(), folder / c.file);
        ASSERT_TRUE(mutex.lock(-1)) << c.name;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / c.file));
        EXPECT_TRUE(mutex.unlock());
    }
}

TEST_F(QdNamedMutexTest, UnusableWithoutANameOrAHome) {
    // The cast gives both list entries the same type; a bare nullptr beside a string literal would
    // not compile here.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        platform::log::LogCapture log;
        QdNamedMutex mutex(name);
        EXPECT_TRUE(log.Contains("cannot be made (no name)"));
        EXPECT_FALSE(mutex.IsValid());
        EXPECT_FALSE(mutex.lock(-1));
        EXPECT_FALSE(mutex.unlock());
        EXPECT_EQ(mutex.getLockCnt(), 0);
    }
    // 300 characters are more than the 255 bytes that common file systems allow for one file name.
    QdNamedMutex tooLong(std::string(300, 'x').c_str());
    EXPECT_FALSE(tooLong.IsValid());

    const char* saved = getenv("UPD_HOME");
    // Copied, because the pointer from getenv may no longer be valid after unsetenv.
    const std::string savedHome = saved ? saved : "";
    unsetenv("UPD_HOME");
    // Both sources of a home have to be gone before the mutex is made; the variable alone would
    // not be enough, as the fixture has set a home.
    platform::base::SetInstanceHome({});
    QdNamedMutex homeless("7_lock");
    EXPECT_FALSE(homeless.IsValid());
    EXPECT_FALSE(homeless.TryLock());
    if (saved)
        setenv("UPD_HOME", savedHome.c_str(), 1);
}

TEST_F(QdNamedMutexTest, AnotherProcessWaitsUntilTheHolderDies) {
    platform::clock::ScopedTimeScale fast(0.001);
    testsupport::ChildProcess holder({SYNC_HELPER_BIN, "hold", Home(), "7_lock"});
    // Without this wait the child might not hold the lock yet, and the tries below could succeed.
    ASSERT_TRUE(testsupport::WaitFor([&] { return holder.Output() == "locked\n"; }))
        << holder.Output();

    QdNamedMutex mutex("7_lock");
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_FALSE(mutex.lock(120000));  // 120 s, scaled
    EXPECT_EQ(mutex.getLockCnt(), 0);

    // The holder never unlocks: the kernel releases its lock when it is killed.
    EXPECT_EQ(holder.Stop(SIGKILL), 128 + SIGKILL);
    EXPECT_TRUE(mutex.lock(120000));
    // The count starts afresh at 1; nothing of the dead holder's hold is carried over.
    EXPECT_EQ(mutex.getLockCnt(), 1);
    EXPECT_TRUE(mutex.unlock());
}

TEST_F(QdNamedMutexTest, AnotherProcessSeesThisProcessHoldIt) {
    QdNamedMutex mutex("9_lock");
    ASSERT_TRUE(mutex.lock(-1));
    auto childTries = [&] {
        return testsupport::RunCommand({SYNC_HELPER_BIN, "try", Home(), "9_lock", "20"}).exitCode;
    };
    EXPECT_EQ(childTries(), 3);
    EXPECT_TRUE(mutex.unlock());
    EXPECT_EQ(childTries(), 0);
}

}  // namespace
