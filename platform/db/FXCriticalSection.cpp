#include "platform/db/FXCriticalSection.h"

#include <system_error>

bool FXCriticalSection::Lock() {
    try {
        m_mutex.lock();
    } catch (const std::system_error&) {
        return false;  // swallowed: the caller goes on without the lock
    }
    ++m_depth;
    m_owner.store(std::this_thread::get_id());
    return true;
}

bool FXCriticalSection::TryLock() {
    if (!m_mutex.try_lock()) return false;
    ++m_depth;
    m_owner.store(std::this_thread::get_id());
    return true;
}

void FXCriticalSection::Unlock() {
    if (m_owner.load() != std::this_thread::get_id()) return;  // not ours: nothing to give back
    if (--m_depth == 0) m_owner.store(std::thread::id{});
    m_mutex.unlock();
}
