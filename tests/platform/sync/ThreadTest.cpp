/*
 * Takes a QdThread through start, join, timed join, abandonment and reuse. The thread functions
 * return their argument, so a test can recognise the result by its address, and a Gate keeps a
 * thread alive for as long as a test needs it. An object holds at most one thread, and
 * createThread works again after a join.
 */
#include "platform/sync/QdThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/platform/sync/SyncTestSupport.h"
#include "tests/support/Process.h"

namespace {

using synctest::Gate;

void* ReturnsItsArgument(void* arg) {
    return arg;
}

void* PassesGate(void* arg) {
    static_cast<Gate*>(arg)->Pass();
    return arg;
}

TEST(QdThread, RunsAndJoins) {
    QdThread thread;
    int value = 0;
    ASSERT_EQ(thread.createThread(ReturnsItsArgument, &value), 0);
    EXPECT_EQ(thread.joinThread(), 0);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.getResult(), &value);
    EXPECT_EQ(thread.joinThread(), -1);  // nothing left to join
    // The object can run another thread afterwards.
    ASSERT_EQ(thread.createThread(ReturnsItsArgument, nullptr), 0);
    EXPECT_EQ(thread.joinThread(-1), 0);
}

TEST(QdThread, RefusesWhatItCannotDo) {
    QdThread thread;
    EXPECT_EQ(thread.createThread(nullptr, nullptr), -1);
    EXPECT_EQ(thread.joinThread(), -1);
    Gate gate;
    // The closed gate keeps this thread alive while the second createThread is refused.
    ASSERT_EQ(thread.createThread(PassesGate, &gate), 0);
    EXPECT_EQ(thread.createThread(ReturnsItsArgument, nullptr), -1);  // still has one
    gate.Open();
    EXPECT_EQ(thread.joinThread(), 0);
}

TEST(QdThread, TimedJoinFailsAndTheThreadCanBeAbandoned) {
    platform::clock::ScopedTimeScale fast(0.001);
    static Gate gate;  // outlives the detached thread
    QdThread thread;
    ASSERT_EQ(thread.createThread(PassesGate, &gate), 0);
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.joinThread(30000), -1);
    // Does not stop the thread but lets go of it: it still runs until the gate opens, and its
    // result still arrives in the object, which therefore has to live until then.
    thread.terminateThread();
    EXPECT_EQ(thread.joinThread(), -1);  // detached: nothing to join
    EXPECT_TRUE(thread.isRunning());
    gate.Open();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !thread.isRunning(); }));
    EXPECT_EQ(thread.getResult(), &gate);
}

struct SelfJoin {
    QdThread* thread = nullptr;
    std::atomic<int> result{0};
    // Holds the thread back until createThread has returned, so that the self-join meets a fully
    // set up object.
    Gate started;
};

void* JoinsItself(void* arg) {
    auto* s = static_cast<SelfJoin*>(arg);
    s->started.Pass();
    s->result = s->thread->joinThread();
    return nullptr;
}

TEST(QdThread, AThreadCannotJoinItself) {
    QdThread thread;
    SelfJoin s;
    s.thread = &thread;
    ASSERT_EQ(thread.createThread(JoinsItself, &s), 0);
    s.started.Open();
    // Waits by polling, as the join below has to show that the refused self-join left the thread
    // joinable.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !thread.isRunning(); }));
    EXPECT_EQ(s.result.load(), -1);
    EXPECT_EQ(thread.joinThread(), 0);
}

}  // namespace
