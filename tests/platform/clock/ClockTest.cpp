/*
 * Checks that one process-wide time scale shortens durations, sleeps and waits, so that nominal
 * minutes pass in milliseconds. The tests set the scale through a scoped object that puts the old
 * value back, which keeps them independent of each other. The environment's scale is tested in
 * child runs of this same program.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/support/Process.h"

namespace {

using namespace std::chrono_literals;

TEST(Clock, ScaledDurations) {
    platform::clock::ScopedTimeScale scale(0.001);
    EXPECT_EQ(platform::clock::ScaledDuration(120000ms), std::chrono::milliseconds(120));
    EXPECT_EQ(platform::clock::ScaledDuration(1ms), std::chrono::microseconds(1));
    // A negative duration becomes zero rather than a scaled negative one.
    EXPECT_EQ(platform::clock::ScaledDuration(-5ms), platform::clock::ClockDuration::zero());
    platform::clock::SetTimeScale(0);  // ignored
    platform::clock::SetTimeScale(-1);
    EXPECT_DOUBLE_EQ(platform::clock::GetTimeScale(), 0.001);
}

TEST(Clock, ScopedScaleRestoresThePreviousOne) {
    const double before = platform::clock::GetTimeScale();
    {
        platform::clock::ScopedTimeScale scale(0.5);
        EXPECT_DOUBLE_EQ(platform::clock::GetTimeScale(), 0.5);
    }
    EXPECT_DOUBLE_EQ(platform::clock::GetTimeScale(), before);
}

TEST(Clock, SleepTakesAtLeastTheScaledTime) {
    platform::clock::ScopedTimeScale scale(0.001);
    // The steady clock cannot be set back, so the lower bound holds: 120000 ms times 0.001 is 120
    // ms. No upper bound is checked, since a busy machine may oversleep.
    const auto start = std::chrono::steady_clock::now();
    ZUSLEEP_InTeRnAl(120000);  // two minutes nominal
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
}

TEST(Clock, WaitUntilSeesThePredicateOrRunsOut) {
    platform::clock::ScopedTimeScale scale(0.001);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    // The setter may run before or after the wait begins. Both sides hold the mutex and the
    // predicate is tested, so an early notification is not lost.
    std::thread setter([&] {
        std::lock_guard<std::mutex> lock(m);
        ready = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // An hour nominal: the predicate ends the wait long before.
        EXPECT_TRUE(platform::clock::WaitUntil(cv, lock, 3600000, [&] { return ready; }));
    }
    setter.join();
    std::unique_lock<std::mutex> lock(m);
    // With a predicate that stays false the wait runs out after 60 ms and returns false.
    EXPECT_FALSE(platform::clock::WaitUntil(cv, lock, 60000ms, [] { return false; }));
}

TEST(Clock, ScaleFromTheEnvironment) {
    // This variable tells the child run from the parent; without it the child would start children
    // of its own.
    const char* expected = std::getenv("UPD_CLOCK_TEST_EXPECT");
    if (expected != nullptr) {
        // The child run: the environment's scale is in force only once the program adopts it.
        EXPECT_DOUBLE_EQ(platform::clock::GetTimeScale(), 1.0);
        EXPECT_EQ(platform::clock::AdoptTimeScaleFromEnvironment(), std::stod(expected) != 1.0);
        EXPECT_DOUBLE_EQ(platform::clock::GetTimeScale(), std::stod(expected));
        return;
    }
    for (const auto& [value, scale] : {std::pair<std::string, std::string>{"0.25", "0.25"},
                                       {"junk", "1"},
                                       {"-3", "1"},
                                       {"0", "1"}}) {
        // The path names this process by number because /proc/self would mean the shell.
        const auto r = testsupport::RunShell(
            "UPD_TIME_SCALE=" + value + " UPD_CLOCK_TEST_EXPECT=" + scale + " /proc/" +
            std::to_string(getpid()) + "/exe --gtest_filter=Clock.ScaleFromTheEnvironment");
        EXPECT_EQ(r.exitCode, 0) << value << "\n" << r.output;
    }
}

}  // namespace
