/*
 * Adds an owner and a depth to a recursive mutex, which by itself cannot tell who holds it. Both
 * are changed only while the mutex is held, but are atomic because other threads read them without
 * it.
 */
#include "platform/sync/QdCriticalSectionH.h"

#include "platform/log/EvDebug.h"

QdCriticalSectionH::~QdCriticalSectionH() {
    if (m_depth.load() == 0)
        return;
    if (isHeldByCurrentThread()) {
        log_error(__FILE__, __LINE__, "Critical section destroyed while held %d time(s), releasing",
                  m_depth.load());
        while (m_depth.load() > 0) leave();
        return;
    }
    log_error(__FILE__, __LINE__, "Critical section destroyed while another thread holds it");
}

bool QdCriticalSectionH::enter(bool wait) {
    if (wait) {
        m_mutex.lock();
    } else if (!m_mutex.try_lock()) {
        return false;
    }
    m_owner.store(std::this_thread::get_id());
    m_depth.fetch_add(1);
    return true;
}

bool QdCriticalSectionH::leave() {
    if (!isHeldByCurrentThread()) {
        log_error(__FILE__, __LINE__, "Critical section left by a thread that does not hold it");
        return false;
    }
    // The owner is cleared before the last unlock so that no other thread sees itself as owner.
    if (m_depth.fetch_sub(1) == 1)
        m_owner.store(std::thread::id());
    // After two enters, the first leave lowers the depth to 1 and keeps the owner; the second
    // frees the section.
    m_mutex.unlock();
    return true;
}

// A thread stores only its own id, so a concurrent change by others cannot make this true wrongly.
bool QdCriticalSectionH::isHeldByCurrentThread() const {
    return m_depth.load() > 0 && m_owner.load() == std::this_thread::get_id();
}

int QdCriticalSectionH::getLockCount() const {
    return m_depth.load();
}
