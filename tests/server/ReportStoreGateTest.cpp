// The gate of reports storing at once: never more inside than its slots, and the waiting ones
// admitted in the order they came.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "src/server/ReportStoreGate.h"

namespace {

using upd::server::ReportStoreGate;
using upd::server::ReportStoreSlot;

// Waits (bounded) until `done` holds; the waiting is for an event, not a guess of its time.
template <typename Condition>
bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ReportStoreGate, WaitersAreAdmittedInTheOrderTheyCame) {
    ReportStoreGate gate(2);
    gate.Enter();
    gate.Enter();
    std::mutex mutex;
    std::vector<int> admitted;
    std::vector<std::thread> threads;
    for (int i = 1; i <= 3; ++i) {
        threads.emplace_back([&, i] {
            gate.Enter();
            std::lock_guard<std::mutex> lock(mutex);
            admitted.push_back(i);
        });
        // The next one comes only once this one waits.
        ASSERT_TRUE(WaitFor([&] { return gate.waiting() == static_cast<std::size_t>(i); }));
    }
    EXPECT_EQ(gate.inUse(), 2u);
    // The test's two slots go first, then the first admitted one's (the gate counts slots, not
    // their holders).
    for (int freed = 1; freed <= 3; ++freed) {
        gate.Leave();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return admitted.size() == static_cast<std::size_t>(freed);
        }));
        EXPECT_EQ(gate.inUse(), 2u) << "a freed slot passes to a waiter as it is";
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(gate.waiting(), 0u);
    gate.Leave();
    gate.Leave();
    EXPECT_EQ(gate.inUse(), 0u);
    gate.Leave();
    EXPECT_EQ(gate.inUse(), 0u) << "a slot given back once too often frees nothing";
}

TEST(ReportStoreGate, NeverMoreInsideThanItsSlots) {
    ReportStoreGate gate(3);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                gate.Enter();
                const int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --inside;
                gate.Leave();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
    EXPECT_EQ(gate.inUse(), 0u);
}

// A report's slot is given up and taken again around waits; doing either twice changes nothing.
TEST(ReportStoreGate, ASlotIsHeldOnceWhateverItsCallsAre) {
    ReportStoreGate& gate = ReportStoreGate::Instance();
    const std::size_t before = gate.inUse();
    {
        ReportStoreSlot slot;  // the tests' database is SQLite: the slot is taken
        EXPECT_EQ(gate.inUse(), before + 1);
        slot.Enter();
        EXPECT_EQ(gate.inUse(), before + 1);
        slot.Leave();
        slot.Leave();
        EXPECT_EQ(gate.inUse(), before);
        slot.Enter();
        EXPECT_EQ(gate.inUse(), before + 1);
    }
    EXPECT_EQ(gate.inUse(), before);
    EXPECT_GE(ReportStoreGate::Slots(), 2u);
}

}  // namespace
