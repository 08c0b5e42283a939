// Ctrl-C (SIGINT) and SIGTERM as something a command waits for rather than a signal that ends
// the process at once. While the watch lives, both signals are blocked in the thread that made
// it and in every thread started after it, so they stay pending until Wait() takes them. A
// command that runs work on threads of its own makes the watch before it starts them; between
// two reads of the work's state it calls Wait() instead of sleeping, and on an interruption it
// records how the work ended before it exits.
#pragma once

#include <signal.h>

#include <chrono>

namespace host {

class InterruptWatch {
  public:
    InterruptWatch();
    // Restores the signal mask the thread had before.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Sleeps up to `timeout`; true when SIGINT or SIGTERM arrived (signal() says which). A
    // `timeout` of 0 takes a signal that is pending and does not sleep.
    bool Wait(std::chrono::milliseconds timeout);
    int signal() const { return m_signal; }

  private:
    sigset_t m_watched{};
    sigset_t m_previous{};
    int m_signal = 0;
};

}  // namespace host
