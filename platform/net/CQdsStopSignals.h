// Turns SIGTERM and SIGINT into a call on an ordinary thread, for programs that serve sessions
// until they are told to stop. Make it before any other thread starts: the signals are blocked
// in the making thread and in every thread started after it, and one waiting thread takes them.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>
#include "platform/base/Export.h"

namespace platform::net {

class CQdsStopSignals {
  public:
    // `onSignal` runs on the waiting thread, once, with the signal's number.
    UPD_EXPORT explicit CQdsStopSignals(std::function<void(int)> onSignal);
    UPD_EXPORT ~CQdsStopSignals();
    CQdsStopSignals(const CQdsStopSignals&) = delete;
    CQdsStopSignals& operator=(const CQdsStopSignals&) = delete;

  private:
    sigset_t m_signals;
    sigset_t m_previous;
    std::atomic<bool> m_ending{false};
    std::function<void(int)> m_onSignal;
    std::thread m_waiter;
};

}  // namespace platform::net
