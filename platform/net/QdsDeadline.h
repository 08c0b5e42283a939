// A point in time by which a network wait must have ended. Every read and write of the session
// layer carries one; the session class works them out from the callers' seconds through the
// platform clock, so that tests with a time scale wait scaled times.
#pragma once

#include <chrono>

namespace platform::net {

using QdsClock = std::chrono::steady_clock;

struct QdsDeadline {
    QdsClock::time_point at;

    static QdsDeadline In(QdsClock::duration d) { return QdsDeadline{QdsClock::now() + d}; }
    bool Passed() const { return QdsClock::now() >= at; }
    QdsDeadline Earlier(QdsDeadline other) const { return other.at < at ? other : *this; }
};

}  // namespace platform::net
