/*
 * Wraps a recursive mutex and keeps the holder's thread id beside it, stored after locking and
 * cleared before the last unlock.
 */
#include "platform/db/table/FXCriticalSection.h"

bool FXCriticalSection::Lock() {
    if (!m_mutex.lock())
        return false;  // swallowed: the caller goes on without the lock
    m_owner.store(std::this_thread::get_id());
    return true;
}

bool FXCriticalSection::TryLock() {
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    return true;
}

void FXCriticalSection::Unlock() {
    if (!m_mutex.isHeldByCurrentThread())
        return;
    // Clearing after the unlock could erase the next holder's id.
    if (m_mutex.getLockCount() == 1)
        m_owner.store(std::thread::id{});
    m_mutex.unlock();
}
