// A process-wide recursive lock that records its owner: the type of
// `DBtable::DBCriticalSection`, held while a new statement registers with its transaction. Built
// on the platform's inter-process recursive mutex.
#pragma once

#include <atomic>
#include <thread>

#include "platform/sync/QdInterprocessRecursiveMutex.h"

class FXCriticalSection {
  public:
    FXCriticalSection() = default;
    FXCriticalSection(const FXCriticalSection&) = delete;
    FXCriticalSection& operator=(const FXCriticalSection&) = delete;

    // Takes the lock (recursively) and records the calling thread as owner. Returns false, with
    // no owner recorded, when the lock could not be taken; the caller must then not Unlock.
    bool Lock();
    bool TryLock();
    // Gives back one level of the lock; the owner is cleared when the last level goes. Nothing
    // happens when the calling thread does not hold it.
    void Unlock();

    // The owning thread, or a default id when none.
    std::thread::id GetLockOwner() const { return m_owner.load(); }

  private:
    QdInterprocessRecursiveMutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
