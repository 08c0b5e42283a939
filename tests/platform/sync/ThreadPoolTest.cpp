/*
 * Drives a QdThreadPool through setup, queueing, waiting, growing, shrinking and destruction. Work
 * items are plain functions with a void* argument. Most tests queue CountingItem, which records
 * its progress in a Counters object and can be parked at a Gate, so that the pool can be inspected
 * while its workers are known to be busy. Where counters and gate are declared after the pool they
 * are destroyed before it, so such a test must open the gate and wait for its items before it
 * returns.
 */
#include "platform/sync/QdThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/log/LogCapture.h"
#include "tests/platform/sync/SyncTestSupport.h"
#include "tests/support/Process.h"

namespace {

using synctest::Gate;

// Shared by all items of a test, hence the atomics. With a null gate the items run straight
// through.
struct Counters {
    Gate* gate = nullptr;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> started{0};
    std::atomic<int> done{0};
};

void* CountingItem(void* arg) {
    auto* c = static_cast<Counters*>(arg);
    // Taken from the increment itself, so the value includes this item even when others start at
    // the same moment.
    const int now = ++c->running;
    int most = c->mostAtOnce.load();
    // Raises the peak without a lock. A failed exchange loads the current peak into most: with now
    // = 3 and most = 1, if another item has just stored 2, the loop retries with 2 and then stores
    // 3. It stops as soon as the peak is at least now.
    while (now > most && !c->mostAtOnce.compare_exchange_weak(most, now)) {
    }
    // Raised after the peak is recorded and before the gate, so a test that sees started == 3
    // knows that three items are running and have been counted in mostAtOnce.
    ++c->started;
    if (c->gate)
        c->gate->Pass();
    --c->running;
    ++c->done;
    return nullptr;
}

TEST(QdThreadPool, GrowsToItsMaximumAndNoFurther) {
    QdThreadPool pool;
    // The last three numbers are the initial, the largest and the smallest thread count.
    ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 1, 3, 1));
    EXPECT_TRUE(pool.isInitialized());
    EXPECT_EQ(pool.getName(), "PatchSyncUp");
    EXPECT_EQ(pool.getThreadCount(), 1);

    Gate gate;
    Counters counters;
    counters.gate = &gate;
    for (int i = 0; i < 5; ++i) EXPECT_GT(pool.doWork(CountingItem, &counters), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return counters.started.load() == 3; }));
    EXPECT_EQ(pool.getThreadCount(), 3);
    // Running items count as pending too: 3 at the gate and 2 in the queue make 5.
    EXPECT_EQ(pool.getPendingCount(), 5);
    // A timeout of 0 asks without waiting, and a closed gate makes the answer certain.
    EXPECT_FALSE(pool.waitForAllThreads(true, true, true, 0));

    gate.Open();
    EXPECT_TRUE(pool.waitForAllThreads(true, false, false, -1));
    EXPECT_EQ(counters.done.load(), 5);
    EXPECT_EQ(counters.mostAtOnce.load(), 3);
    EXPECT_EQ(pool.getPendingCount(), 0);
}

// A chain of items: each queues its successor before it ends, from a worker thread.
struct Chain {
    // Borrowed, like finished: both belong to the test and have to outlive the whole chain. The
    // link itself is owned by the item that runs it.
    QdThreadPool* pool;
    std::atomic<int>* finished;
    int remaining;
};

void* ChainItem(void* arg) {
    // Takes the link over, so it is freed on every way out.
    std::unique_ptr<Chain> link(static_cast<Chain*>(arg));
    if (link->remaining > 0) {
        auto next = std::make_unique<Chain>(Chain{link->pool, link->finished, link->remaining - 1});
        // Ownership passes on only when the item was accepted; on a refusal next still frees the
        // link. After acceptance the new item may already have run and freed it, which is why
        // release() just drops the pointer and nothing reads the link again.
        if (link->pool->doWork(ChainItem, next.get()) > 0)
            next.release();
    }
    // Counted after the successor is queued, so a chain that has begun always has an item pending
    // until its last link.
    ++*link->finished;
    return nullptr;
}

TEST(QdThreadPool, WaitCoversItemsQueuedByOtherThreads) {
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("PatchHandleReqOnHV", 6000, 2, 4, 1));
    Gate gate;
    Counters held;
    held.gate = &gate;
    // This parked item keeps the pool from running empty, so the waiter cannot return before all
    // chains are queued.
    ASSERT_GT(pool.doWork(CountingItem, &held), 0);

    std::atomic<int> finished{0};
    bool waited = false;
    int finishedWhenWaitEnded = -1;
    std::thread waiter([&] {
        waited = pool.waitForAllThreads(true, false, false, -1);
        // Read on the waiter thread right after the wait: a later read could hide a wait that
        // ended too early. The expected value is 10 chains with remaining going from 5 to 0, so 10
        // * 6 = 60.
        finishedWhenWaitEnded = finished.load();
    });
    // This thread queues 10 chains of 6 items each while the waiter waits, then lets the first
    // item end.
    for (int i = 0; i < 10; ++i) {
        auto chain = std::make_unique<Chain>(Chain{&pool, &finished, 5});
        ASSERT_GT(pool.doWork(ChainItem, chain.get()), 0);
        chain.release();
    }
    gate.Open();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(finishedWhenWaitEnded, 60);
    EXPECT_EQ(held.done.load(), 1);
}

TEST(QdThreadPool, TimedWaitFailsWhileWorkRuns) {
    platform::clock::ScopedTimeScale fast(0.001);
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("CalcChecksumForClient", 6000, 1, 5, 1));
    Gate gate;
    Counters counters;
    counters.gate = &gate;
    ASSERT_GT(pool.doWork(CountingItem, &counters), 0);
    EXPECT_FALSE(pool.waitForAllThreads(true, true, true, 120000));
    gate.Open();
    EXPECT_TRUE(pool.waitForAllThreads(true, true, true, 120000));
}

TEST(QdThreadPool, RefusesWhatItCannotDo) {
    Counters counters;
    QdThreadPool idle;
    // Item ids are positive, so 0 is free to mean refused.
    EXPECT_EQ(idle.doWork(CountingItem, &counters), 0);  // not set up
    // With nothing pending, even a wait without a time limit returns at once.
    EXPECT_TRUE(idle.waitForAllThreads(true, true, true, -1));

    struct Sizes {
        const char* name;
        int initial, max, min;
    };
    // One broken rule per entry: null name, empty name, a maximum of 0, initial above maximum,
    // negative initial, minimum above maximum, negative minimum.
    const Sizes invalid[] = {{nullptr, 1, 2, 1}, {"", 1, 2, 1},  {"p", 1, 0, 0}, {"p", 3, 2, 1},
                             {"p", -1, 2, 1},    {"p", 1, 2, 3}, {"p", 1, 2, -1}};
    for (const Sizes& s : invalid) {
        platform::log::LogCapture log;
        QdThreadPool pool;
        EXPECT_FALSE(pool.initThreadPool(s.name, 6000, s.initial, s.max, s.min))
            << s.initial << " " << s.max << " " << s.min;
        EXPECT_FALSE(pool.isInitialized());
        EXPECT_TRUE(log.Contains("initThreadPool [")) << s.initial;
    }

    QdThreadPool pool;
    // The lowest sizes that are accepted: no thread at the start and none to keep. A pool can be
    // set up once; the second call is refused although its sizes are valid.
    ASSERT_TRUE(pool.initThreadPool("PatchDownloadSoftware", 6000, 0, 1, 0));
    EXPECT_FALSE(pool.initThreadPool("PatchDownloadSoftware", 6000, 1, 1, 1));
    EXPECT_EQ(pool.doWork(nullptr, &counters), 0);
    EXPECT_EQ(pool.getPendingCount(), 0);
}

TEST(QdThreadPool, ItemIdsArePositiveAndDistinct) {
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 2, 2, 2));
    Counters counters;
    std::set<int> ids;
    for (int i = 0; i < 100; ++i) {
        const int id = pool.doWork(CountingItem, &counters);
        EXPECT_GT(id, 0);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
    EXPECT_EQ(counters.done.load(), 100);
}

// The exception must be caught by the worker, as one that leaves a thread function ends the
// program.
void* Throwing(void*) {
    throw std::runtime_error("broken work");
}

TEST(QdThreadPool, AFailingItemDoesNotStopThePool) {
    platform::log::LogCapture log;
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 1, 1, 1));
    Counters counters;
    EXPECT_GT(pool.doWork(Throwing, nullptr), 0);
    // Needs the same single worker that ran the throwing item, so done == 1 shows that the pool
    // still works.
    EXPECT_GT(pool.doWork(CountingItem, &counters), 0);
    EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
    EXPECT_EQ(counters.done.load(), 1);
    EXPECT_EQ(pool.getThreadCount(), 1);
    EXPECT_TRUE(log.Contains("of pool [PatchSyncUp] failed: broken work"));
}

// The result is -1 until the item has run, then 0 for a refused wait and 1 for one that succeeded.
struct SelfWait {
    QdThreadPool* pool = nullptr;
    std::atomic<int> result{-1};
};

// The item calling this is itself pending, so an unlimited wait could never end. The pool has to
// notice that the caller is its own worker and return false.
void* WaitsForOwnPool(void* arg) {
    auto* s = static_cast<SelfWait*>(arg);
    s->result = s->pool->waitForAllThreads(true, true, true, -1) ? 1 : 0;
    return nullptr;
}

TEST(QdThreadPool, AWorkerCannotWaitForItsOwnPool) {
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 1, 1, 1));
    SelfWait s;
    s.pool = &pool;
    ASSERT_GT(pool.doWork(WaitsForOwnPool, &s), 0);
    EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
    EXPECT_EQ(s.result.load(), 0);
}

TEST(QdThreadPool, IdleWorkersAboveTheMinimumEnd) {
    platform::clock::ScopedTimeScale fast(0.001);
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("CalcChecksumForClient", 6000, 3, 3, 1));
    // The three workers are held busy while they are counted: idle, they may already end on the
    // scaled clock before the count is read.
    Gate held;
    Counters busy;
    busy.gate = &held;
    for (int i = 0; i < 3; ++i) ASSERT_GT(pool.doWork(CountingItem, &busy), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return busy.started.load() == 3; }));
    EXPECT_EQ(pool.getThreadCount(), 3);
    held.Open();
    // Polled, because workers end on their own some time after the gate opens. The count settles
    // at the minimum, 1.
    EXPECT_TRUE(testsupport::WaitFor([&] { return pool.getThreadCount() == 1; }));
    // The pool grows again when work comes.
    Gate gate;
    Counters counters;
    counters.gate = &gate;
    for (int i = 0; i < 3; ++i) ASSERT_GT(pool.doWork(CountingItem, &counters), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return counters.started.load() == 3; }));
    EXPECT_EQ(pool.getThreadCount(), 3);
    gate.Open();
    EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
}

TEST(QdThreadPool, DestructionFinishesQueuedWork) {
    // Declared outside the block so that it outlives the pool, whose destructor still runs queued
    // items that write to it.
    Counters counters;
    {
        QdThreadPool pool;
        ASSERT_TRUE(pool.initThreadPool("PatchSyncUp", 6000, 1, 1, 1));
        for (int i = 0; i < 20; ++i) ASSERT_GT(pool.doWork(CountingItem, &counters), 0);
    }
    // No wait was called: the one worker got through all 20 items before the destructor returned.
    EXPECT_EQ(counters.done.load(), 20);
}

}  // namespace
