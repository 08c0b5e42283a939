#include "src/download/retrieval/EarlyFlush.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "platform/fs/DiskFlush.h"

namespace nPatchDownload::retrieval {

CEarlyFlush::CEarlyFlush(tOpen open, std::chrono::milliseconds interval)
    : m_open(std::move(open)), m_interval(interval) {}

CEarlyFlush::~CEarlyFlush() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CEarlyFlush::Noted(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = true;
        m_folder = folder;
        if (!m_thread.joinable()) {
            // Without the thread the batch's flush alone writes everything, as it would anyway.
            try {
                m_thread = std::thread(&CEarlyFlush::Run, this);
            } catch (const std::system_error&) {
                return;
            }
        }
    }
    m_wake.notify_all();
}

void CEarlyFlush::Flushing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = false;
}

bool CEarlyFlush::WaitForWork(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop)
            return true;
        // The interval after the last flush; a note meanwhile does not hurry it.
        if (m_wake.wait_until(lock, m_lastEnd + m_interval, [this] { return m_stop; }))
            return true;
        if (m_pending)
            return false;
    }
}

void CEarlyFlush::Run() {
    ::pthread_setname_np(::pthread_self(), kThreadName);
    platform::base::UniqueFd handle;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!WaitForWork(lock)) {
        m_pending = false;
        const std::string folder = m_folder;
        lock.unlock();
        if (!handle.valid())
            handle = m_open(folder);
        // Ignored: the batch's own flush tells what matters, on its own handle.
        if (handle.valid())
            (void)platform::fs::FlushFileSystem(handle.get());
        lock.lock();
        m_lastEnd = std::chrono::steady_clock::now();
    }
}

}  // namespace nPatchDownload::retrieval
