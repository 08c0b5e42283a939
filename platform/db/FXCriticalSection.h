// A process-wide recursive lock that records its owner: the type of
// `DBtable::DBCriticalSection`, held while a new statement registers with its transaction.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class FXCriticalSection {
public:
    FXCriticalSection() = default;
    FXCriticalSection(const FXCriticalSection&) = delete;
    FXCriticalSection& operator=(const FXCriticalSection&) = delete;

    // Takes the lock (recursively) and records the calling thread as owner. Returns false, with
    // no owner recorded, when the lock could not be taken; the caller must then not Unlock.
    bool Lock();
    // Gives back one level of the lock; the owner is cleared when the last level goes.
    void Unlock();
    bool TryLock();

    // The owning thread, or a default id when none.
    std::thread::id GetLockOwner() const { return m_owner.load(); }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;  // guarded by m_mutex
};
