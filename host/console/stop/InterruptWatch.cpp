#include "host/console/stop/InterruptWatch.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace host {

InterruptWatch::InterruptWatch() {
    sigemptyset(&m_watched);
    sigaddset(&m_watched, SIGINT);
    sigaddset(&m_watched, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_watched, &m_previous);
}

InterruptWatch::~InterruptWatch() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

bool InterruptWatch::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A signal already pending is taken even when no time is left (a wait of 0 asks for it).
        const auto left = std::max(std::chrono::nanoseconds(0),
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
        const int taken = sigtimedwait(&m_watched, nullptr, &wait);
        if (taken > 0) {
            m_signal = taken;
            return true;
        }
        // EINTR (another signal's handler ran) waits on for what is left; EAGAIN is the time-out.
        if (errno != EINTR || left.count() == 0)
            return false;
    }
}

}  // namespace host
