/*
 * Runs one function on a std::thread and reports its end through a State block that the object and
 * the thread share. createThread hands the block to RunThread, which stores the result and
 * signals; joinThread, isRunning and getResult read it under its mutex.
 */
#include "platform/sync/QdThread.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"

struct QdThread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    void* result = nullptr;
};

namespace {

void RunThread(const std::shared_ptr<QdThread::State>& state, QdThread::ThreadFunction fn,
               void* arg) {
    void* result = nullptr;
    try {
        result = fn(arg);
    } catch (const std::exception& e) {
        log_error(__FILE__, __LINE__, "Thread function failed: %s", e.what());
    } catch (...) {
        log_error(__FILE__, __LINE__, "Thread function failed with an exception");
    }
    // The result and the flag change under one lock, so whoever sees finished also sees the
    // result. After an exception the result is null, as if the function had returned null.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->result = result;
    state->finished = true;
    state->ended.notify_all();
}

}  // namespace

QdThread::~QdThread() {
    if (m_thread.joinable())
        joinThread(-1);
}

int QdThread::createThread(ThreadFunction fn, void* arg) {
    if (!fn) {
        log_error(__FILE__, __LINE__, "createThread: no thread function");
        return -1;
    }
    if (m_thread.joinable()) {
        log_error(__FILE__, __LINE__, "createThread: this object already runs a thread");
        return -1;
    }
    auto state = std::make_shared<State>();
    try {
        m_thread = std::thread(RunThread, state, fn, arg);
    } catch (const std::system_error& e) {
        log_error(__FILE__, __LINE__, "createThread: cannot start a thread: %s", e.what());
        return -1;
    }
    // Stored only after the start succeeded, so a failed start leaves the state of an earlier,
    // joined run readable.
    m_state = std::move(state);
    return 0;
}

int QdThread::joinThread(long timeoutMs) {
    if (!m_thread.joinable() || !m_state)
        return -1;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        log_error(__FILE__, __LINE__, "joinThread: a thread cannot join itself");
        return -1;
    }
    // std::thread has no timed join, so the time-out applies to waiting for finished. The lock is
    // gone before join, which then waits only for the thread's last steps.
    if (timeoutMs >= 0) {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        const auto deadline = platform::clock::ScaledDeadline(std::chrono::milliseconds(timeoutMs));
        if (!m_state->ended.wait_until(lock, deadline, [this] { return m_state->finished; })) {
            return -1;
        }
    }
    m_thread.join();
    return 0;
}

void QdThread::terminateThread() {
    if (!m_thread.joinable())
        return;
    log_error(__FILE__, __LINE__,
              "Thread cannot be terminated on this platform; it is detached and ends by itself");
    // m_state is kept, so isRunning and getResult still follow the detached thread until
    // createThread replaces the state.
    m_thread.detach();
}

bool QdThread::isRunning() const {
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return !m_state->finished;
}

void* QdThread::getResult() const {
    if (!m_state)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->result;
}
