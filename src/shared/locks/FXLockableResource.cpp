/*
 * Keeps the recorded owner in step with the platform mutex: each take passes its result through
 * Locked, so a failed one leaves the owner untouched.
 */
#include "src/shared/locks/FXLockableResource.h"

#include "platform/sync/CurrentIds.h"

void FXLockableResource::SetLockOwner() {
    m_lockOwner.store(GetCurrentThreadId());
}

bool FXNamedMutex::Locked(bool locked) {
    if (locked)
        SetLockOwner();
    return locked;
}

bool FXNamedMutex::TryLock() {
    return Locked(m_mutex.lock(1));
}

bool FXNamedMutex::TryLock(CTimeInterval wait) {
    // -1 would mean "without limit" to the platform: a negative interval must not wait forever.
    const long ms = wait.AsMilliseconds() < 0 ? 0 : static_cast<long>(wait.AsMilliseconds());
    return Locked(m_mutex.lock(ms));
}

bool FXNamedMutex::Lock() {
    return Locked(m_mutex.lock(-1));
}

bool FXNamedMutex::Unlock() {
    // Cleared before the unlock, since afterwards another thread may already have recorded itself
    // as owner.
    if (m_mutex.getLockCnt() == 1)
        ClearLockOwner();
    return m_mutex.unlock();
}
