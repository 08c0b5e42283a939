/*
 * Takes and gives back the cross-process lock of one client, whose name comes from the id alone
 * (id 7 gives "7_lock"). A short try comes first, and only when it fails do the callbacks run
 * around the long wait. Success hands the caller a raw pointer that releaseMutex must get back.
 */
#include "src/shared/locks/ClientMutex.h"

#include <memory>
#include <new>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/time/CTimeInterval.h"
#include "platform/log/EvDebug.h"
#include "src/shared/locks/FXLockableResource.h"

namespace {
constexpr long long kClientMutexWaitMs = 120000;
}

FXNamedMutex* checkAndCreateMutex(long long id) {
    return checkAndCreateMutex(id, {}, {});
}

FXNamedMutex* checkAndCreateMutex(long long id, const std::function<void()>& beforeWait,
                                  const std::function<void()>& afterWait) {
    EvDebug log;
    const std::string name = CZuString::Format("{1}", id).str() + "_lock";
    std::unique_ptr<FXNamedMutex> mutex(new (std::nothrow) FXNamedMutex(name.c_str()));
    if (!mutex) {
        log.Debug("checkAndCreateMutex", "Failed to allocate the memory for lock object");
        return nullptr;
    }
    bool locked = mutex->TryLock();
    if (!locked) {
        if (beforeWait)
            beforeWait();
        locked = mutex->TryLock(CTimeInterval::FromMilliseconds(kClientMutexWaitMs));
        // When the wait succeeded, this runs with the mutex already held.
        if (afterWait)
            afterWait();
    }
    if (!locked) {
        log.Debug("checkAndCreateMutex", "failed to obtain the mutex on %s.", name.c_str());
        // The unique_ptr deletes the mutex object that was not obtained.
        return nullptr;
    }
    log.DebugLvl("checkAndCreateMutex", 2, "Successfully got the lock on %s", name.c_str());
    return mutex.release();
}

bool releaseMutex(FXNamedMutex* mutex, long long id) {
    if (mutex == nullptr)
        return true;
    EvDebug log;
    mutex->Unlock();
    // The id serves this message only; the mutex knows its own name.
    log.DebugLvl("releaseMutex", 2, "successfully unlocked the mutex on [%lld_lock]", id);
    delete mutex;
    return true;
}
