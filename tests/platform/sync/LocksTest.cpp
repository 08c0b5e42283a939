/*
 * Checks the re-entrant locks, the counting semaphore and the current-id functions by what their
 * calls return. Ownership belongs to a thread, so exclusion is tested by letting a short-lived
 * second thread try the lock and reading its answer after the join. Long timeouts run under a
 * ScopedTimeScale, which has to be alive before the timed call starts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/sync/CurrentIds.h"
#include "platform/sync/QdCriticalSectionH.h"
#include "platform/sync/QdInterprocessRecursiveMutex.h"
#include "platform/sync/QdSemaphoreH.h"
#include "tests/platform/sync/SyncTestSupport.h"
#include "tests/support/Process.h"

namespace {

// What another thread gets when it tries the lock at once.
template <typename TryFn>
bool OtherThreadGets(TryFn tryFn) {
    // A plain bool is enough, because join() orders the other thread's write before the read
    // below.
    bool got = false;
    std::thread other([&] { got = tryFn(); });
    other.join();
    return got;
}

TEST(QdCriticalSectionH, IsReentrantAndExcludesOtherThreads) {
    QdCriticalSectionH section;
    ASSERT_TRUE(section.enter(true));
    ASSERT_TRUE(section.enter(false));
    EXPECT_EQ(section.getLockCount(), 2);
    EXPECT_TRUE(section.isHeldByCurrentThread());
    // A successful try is undone on the same thread, since no other thread could leave the section
    // for it.
    auto tryOther = [&] {
        if (!section.enter(false))
            return false;
        section.leave();
        return true;
    };
    EXPECT_FALSE(OtherThreadGets(tryOther));
    EXPECT_TRUE(section.leave());
    EXPECT_FALSE(OtherThreadGets(tryOther));  // still held once
    EXPECT_TRUE(section.leave());
    EXPECT_EQ(section.getLockCount(), 0);
    EXPECT_TRUE(OtherThreadGets(tryOther));
    EXPECT_FALSE(section.leave());  // not held
}

TEST(QdCriticalSectionH, AThreadThatDoesNotHoldItCannotLeave) {
    QdCriticalSectionH section;
    ASSERT_TRUE(section.enter(true));
    // The refused leave must not touch the count, or the owner's own leave below would fail.
    EXPECT_FALSE(OtherThreadGets([&] { return section.leave(); }));
    EXPECT_TRUE(section.leave());
}

TEST(QdCriticalSectionH, SerialisesCounting) {
    QdCriticalSectionH section;
    // Deliberately not atomic: if the inner leave already let another thread in, increments could
    // be lost and the sum would fall short of 4 * 1000 = 4000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                section.enter(true);
                section.enter(true);
                ++counter;
                section.leave();
                section.leave();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4000);
}

TEST(QdInterprocessRecursiveMutex, IsRecursiveAndRefusesStrangers) {
    platform::clock::ScopedTimeScale fast(0.001);
    QdInterprocessRecursiveMutex mutex;
    ASSERT_TRUE(mutex.lock());
    ASSERT_TRUE(mutex.try_lock());
    ASSERT_TRUE(mutex.timed_lock(10));
    // The three ways to lock add to one count, so three unlocks are needed and a fourth is
    // refused.
    EXPECT_EQ(mutex.getLockCount(), 3);
    EXPECT_FALSE(OtherThreadGets([&] { return mutex.try_lock(); }));
    EXPECT_FALSE(OtherThreadGets([&] { return mutex.timed_lock(60000); }));
    EXPECT_FALSE(OtherThreadGets([&] { return mutex.unlock(); }));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(mutex.unlock());
    EXPECT_FALSE(mutex.unlock());
    EXPECT_TRUE(OtherThreadGets([&] { return mutex.timed_lock(60000) && mutex.unlock(); }));
}

TEST(QdSemaphoreH, CountsUnits) {
    platform::clock::ScopedTimeScale fast(0.001);
    // Starts with 2 units and a maximum of 3. Two waits take it to 0, the next two attempts fail,
    // and release(3) fills it up; the refused releases leave it at 3.
    QdSemaphoreH semaphore(2, 3);
    EXPECT_TRUE(semaphore.wait(-1));
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.wait(60000));
    EXPECT_TRUE(semaphore.release(3));
    EXPECT_FALSE(semaphore.release(1));  // above the maximum
    EXPECT_FALSE(semaphore.release(0));
    EXPECT_EQ(semaphore.getCount(), 3);

    // A negative start value is raised to 0.
    QdSemaphoreH clamped(-5);
    EXPECT_EQ(clamped.getCount(), 0);
}

TEST(QdSemaphoreH, ReleaseWakesAWaiter) {
    QdSemaphoreH semaphore(0);
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = semaphore.wait(-1); });
    // The release may come before or after the waiter blocks. The unit is kept either way, so the
    // wait ends and the count returns to 0.
    EXPECT_TRUE(semaphore.release());
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(semaphore.getCount(), 0);
}

TEST(CurrentIds, NameThisProcessAndThread) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<unsigned long>(getpid()));
    const unsigned long mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    unsigned long other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    // This thread is still alive while the other one runs, so the two ids cannot be the same
    // reused one.
    EXPECT_NE(other, mine);
}

}  // namespace
