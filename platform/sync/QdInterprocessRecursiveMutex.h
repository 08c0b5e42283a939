// QdInterprocessRecursiveMutex: the recursive mutex of Boost.Interprocess (a process-shared POSIX
// mutex), as the database bindings use it for their process-wide registration lock. Placed in
// shared memory it also excludes other processes; as a plain member it serves one process.
//
// Unlike the Boost class it never throws and never aborts: every operation answers true or false,
// and an unlock by a thread that does not hold it is refused (logged) instead of being undefined.
// Timed locks go through the platform clock.
#pragma once

#include <atomic>
#include <cstddef>

class QdInterprocessRecursiveMutex {
  public:
    QdInterprocessRecursiveMutex();
    ~QdInterprocessRecursiveMutex();
    QdInterprocessRecursiveMutex(const QdInterprocessRecursiveMutex&) = delete;
    QdInterprocessRecursiveMutex& operator=(const QdInterprocessRecursiveMutex&) = delete;

    bool lock();
    bool try_lock();
    // Waits up to timeoutMs milliseconds (-1: without limit).
    bool timed_lock(long timeoutMs);
    // False (logged) when the calling thread does not hold the mutex.
    bool unlock();

    bool isHeldByCurrentThread() const;
    // How often the holder has locked; 0 when free. Meaningful to the holder only.
    int getLockCount() const { return m_depth.load(); }

  private:
    void Acquired();

    // The Boost mutex (a process-shared pthread mutex) is built in place in this storage: the
    // object stays usable in shared memory, and the many sources that include this header (every
    // database table) do not compile Boost.Interprocess, about a second and a half each. The
    // source checks that the size and alignment fit.
    static constexpr std::size_t kNativeSize = 40;
    static constexpr std::size_t kNativeAlign = 8;
    alignas(kNativeAlign) unsigned char m_native[kNativeSize];
    // The holder as process and thread id, so the check holds in shared memory too.
    std::atomic<unsigned long> m_ownerProcess{0};
    std::atomic<unsigned long> m_ownerThread{0};
    std::atomic<int> m_depth{0};
};
