/*
 * Wraps the Boost mutex with its own record of holder and depth. The three lock calls end in
 * Acquired once the native mutex is held, and unlock consults that record before it touches the
 * native mutex. Exceptions from Boost are caught in each operation, logged and turned into false.
 */
#include "platform/sync/QdInterprocessRecursiveMutex.h"

#include <chrono>
#include <new>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"
#include "platform/sync/CurrentIds.h"

namespace {

using NativeMutex = boost::interprocess::interprocess_recursive_mutex;

// The storage is declared as bytes, so launder is needed to reach the object built in it by
// placement new.
NativeMutex& Native(unsigned char* storage) {
    return *std::launder(reinterpret_cast<NativeMutex*>(storage));
}

}  // namespace

QdInterprocessRecursiveMutex::QdInterprocessRecursiveMutex() {
    static_assert(sizeof(NativeMutex) <= kNativeSize && alignof(NativeMutex) <= kNativeAlign,
                  "the storage must hold Boost.Interprocess's recursive mutex");
    new (m_native) NativeMutex();
}

QdInterprocessRecursiveMutex::~QdInterprocessRecursiveMutex() {
    // Raw storage runs no destructor by itself, so the native mutex is ended explicitly.
    Native(m_native).~NativeMutex();
}

bool QdInterprocessRecursiveMutex::lock() {
    try {
        Native(m_native).lock();
    } catch (const boost::interprocess::interprocess_exception& e) {
        log_error(__FILE__, __LINE__, "Recursive mutex cannot be locked: %s", e.what());
        return false;
    }
    Acquired();
    return true;
}

bool QdInterprocessRecursiveMutex::try_lock() {
    try {
        if (!Native(m_native).try_lock())
            return false;
    } catch (const boost::interprocess::interprocess_exception& e) {
        log_error(__FILE__, __LINE__, "Recursive mutex cannot be locked: %s", e.what());
        return false;
    }
    Acquired();
    return true;
}

bool QdInterprocessRecursiveMutex::timed_lock(long timeoutMs) {
    // Any negative value waits without limit, not just -1. Zero gives a deadline that is already
    // due, so a mutex held elsewhere yields false.
    if (timeoutMs < 0)
        return lock();
    const auto scaled = std::chrono::duration_cast<std::chrono::microseconds>(
        platform::clock::ScaledDuration(std::chrono::milliseconds(timeoutMs)));
    // Boost.Interprocess 1.74 takes an absolute time in UTC.
    const boost::posix_time::ptime deadline = boost::posix_time::microsec_clock::universal_time() +
                                              boost::posix_time::microseconds(scaled.count());
    try {
        if (!Native(m_native).timed_lock(deadline))
            return false;
    } catch (const boost::interprocess::interprocess_exception& e) {
        log_error(__FILE__, __LINE__, "Recursive mutex cannot be locked: %s", e.what());
        return false;
    }
    Acquired();
    return true;
}

bool QdInterprocessRecursiveMutex::unlock() {
    if (!isHeldByCurrentThread()) {
        log_error(__FILE__, __LINE__, "Recursive mutex unlocked by a thread that does not hold it");
        return false;
    }
    // The ids are cleared while the native mutex is still held; clearing them afterwards could
    // erase those of the next holder. At a depth of 2 they stay, since the thread still holds it
    // once.
    if (m_depth.fetch_sub(1) == 1) {
        m_ownerThread.store(0);
        m_ownerProcess.store(0);
    }
    try {
        Native(m_native).unlock();
    } catch (const boost::interprocess::interprocess_exception& e) {
        log_error(__FILE__, __LINE__, "Recursive mutex cannot be unlocked: %s", e.what());
        return false;
    }
    return true;
}

bool QdInterprocessRecursiveMutex::isHeldByCurrentThread() const {
    // Thread ids are unique only within a process, so in shared memory the process id must match
    // as well.
    return m_depth.load() > 0 && m_ownerProcess.load() == GetCurrentProcessId() &&
           m_ownerThread.load() == GetCurrentThreadId();
}

// Call it exactly once per successful native lock, while holding it: each call adds one level that
// unlock takes away.
void QdInterprocessRecursiveMutex::Acquired() {
    m_ownerProcess.store(GetCurrentProcessId());
    m_ownerThread.store(GetCurrentThreadId());
    m_depth.fetch_add(1);
}
