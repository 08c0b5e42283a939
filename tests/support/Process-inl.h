/*
 * Tests the predicate before the deadline, so even a zero timeout gives it one try, then sleeps 10
 * ms between tries.
 */
#pragma once

#include <thread>

namespace testsupport {

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
