// A lock that records which thread holds it, and its named, cross-process form.
#pragma once

#include <atomic>

#include "platform/base/time/CTimeInterval.h"
#include "platform/sync/QdNamedMutex.h"

class FXLockableResource {
  public:
    FXLockableResource() = default;
    virtual ~FXLockableResource() = default;
    FXLockableResource(const FXLockableResource&) = delete;
    FXLockableResource& operator=(const FXLockableResource&) = delete;

    // Each returns whether the calling thread holds (respectively released) the lock.
    virtual bool TryLock() = 0;
    virtual bool TryLock(CTimeInterval wait) = 0;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;

    // The thread id of the holder (GetCurrentThreadId); 0 when none.
    unsigned long GetLockOwner() const { return m_lockOwner.load(); }

  protected:
    void SetLockOwner();
    void ClearLockOwner() { m_lockOwner.store(0); }

  private:
    std::atomic<unsigned long> m_lockOwner{0};
};

// A mutex that every process of the instance reaches by the same name (QdNamedMutex.h: released
// by the kernel when a holder dies, recursive per thread).
class FXNamedMutex : public FXLockableResource {
  public:
    explicit FXNamedMutex(const char* name) : m_mutex(name) {}

    // Waits 1 millisecond.
    bool TryLock() override;
    // Waits up to the interval (a negative one does not wait).
    bool TryLock(CTimeInterval wait) override;
    // Waits without limit.
    bool Lock() override;
    // Releases one level; the owner is forgotten when the last level goes.
    bool Unlock() override;

    int getLockCnt() const { return m_mutex.getLockCnt(); }

  private:
    bool Locked(bool locked);

    QdNamedMutex m_mutex;
};
