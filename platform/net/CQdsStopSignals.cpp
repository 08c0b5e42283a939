#include "platform/net/CQdsStopSignals.h"

#include <pthread.h>

namespace platform::net {

CQdsStopSignals::CQdsStopSignals(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal)) {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_waiter = std::thread([this] {
        int sig = 0;
        while (sigwait(&m_signals, &sig) != 0) {
        }
        if (!m_ending.load())
            m_onSignal(sig);
    });
}

CQdsStopSignals::~CQdsStopSignals() {
    m_ending = true;
    // Wakes the waiter when no signal came; it then returns without calling back.
    pthread_kill(m_waiter.native_handle(), SIGTERM);
    m_waiter.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace platform::net
