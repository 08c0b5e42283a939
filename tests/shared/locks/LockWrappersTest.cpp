/*
 * Runs the lock wrappers against real contention: a second thread for the critical section and the
 * semaphore, and both a thread and an flock process for the named mutex. The threads report
 * through atomics, so the main thread can watch them without taking the lock under test. Helper
 * threads are joined before their locals go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync/CurrentIds.h"
#include "src/shared/locks/FXLockableResource.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "src/shared/locks/QdSemaphore.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/support/Process.h"

namespace {

TEST(LockWrappers, CriticalSectionIsReentrantAndExcludesOthers) {
    QdCriticalSection section;
    std::atomic<int> inside{0};
    std::atomic<bool> otherEntered{false};
    std::atomic<bool> otherTried{false};
    // Declared outside the block because the join must come after both guards are gone; joining
    // while they hold the section would deadlock.
    std::thread other;
    {
        QdCriticalSectionLock outer(&section);
        QdCriticalSectionLock inner(&section);  // the holder enters again
        other = std::thread([&] {
            // The non-blocking attempt must fail while the main thread holds the section, and only
            // afterwards is the main thread told to go on.
            EXPECT_FALSE(section.enter(false));
            otherTried = true;
            QdCriticalSectionLock lock(&section);
            otherEntered = true;
            ++inside;
        });
        while (!otherTried.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
            EXPECT_FALSE(otherEntered.load());
            std::this_thread::yield();
        }
    }
    other.join();
    EXPECT_EQ(inside.load(), 1);
    QdCriticalSectionLock none(nullptr);  // does nothing
    EXPECT_FALSE(section.leave());        // not held
}

TEST(LockWrappers, NamedMutexAcrossProcesses) {
    sharedtest::TestHome home;
    FXNamedMutex mutex("42_lock");
    ASSERT_TRUE(mutex.Lock());
    EXPECT_EQ(mutex.GetLockOwner(), GetCurrentThreadId());
    ASSERT_TRUE(mutex.TryLock());  // recursive for its holder
    EXPECT_EQ(mutex.getLockCnt(), 2);

    // Another process (flock(1) on the mutex's file) cannot take it while this one holds it.
    const std::string file = (home.path() / "run" / "mutex" / "42_lock").string();
    EXPECT_EQ(testsupport::RunShell("flock -n '" + file + "' true").exitCode, 1);

    // Another thread waits; a negative wait does not mean "without end".
    std::thread other([] {
        FXNamedMutex same("42_lock");
        EXPECT_FALSE(same.TryLock(CTimeInterval::FromMilliseconds(-5)));
        EXPECT_FALSE(same.TryLock(CTimeInterval::FromMilliseconds(20)));
        EXPECT_EQ(same.GetLockOwner(), 0u);
    });
    other.join();

    // Two acquisitions need two releases: the count goes from 2 to 1 with the owner unchanged,
    // then to 0 with no owner.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(mutex.GetLockOwner(), GetCurrentThreadId());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(mutex.GetLockOwner(), 0u);
    EXPECT_EQ(testsupport::RunShell("flock -w 10 '" + file + "' true").exitCode, 0);
    EXPECT_FALSE(mutex.Unlock());
}

TEST(LockWrappers, SemaphoreCountsUnits) {
    QdSemaphore semaphore(1);
    EXPECT_TRUE(semaphore.wait());
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        semaphore.wait();
        taken = true;
    });
    // Holds even if the waiter has not started yet, since the only unit is already taken.
    EXPECT_FALSE(taken.load());
    EXPECT_TRUE(semaphore.release(1));
    waiter.join();
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(semaphore.release(0));
}

}  // namespace
