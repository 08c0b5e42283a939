// QdNamedMutex: a mutex that every process of the instance reaches by its name.
//
// It is an exclusive flock on the file <home>/run/mutex/<name> (the folders are created on first
// use; characters of the name other than letters, digits, '.', '_' and '-' are written as %XX, so
// a name never leaves that folder). The kernel releases the lock when the holding process ends, so
// a crashed holder never blocks the others. Within a process the mutex is recursive per thread and
// shared by every object of the same name: the holding thread may lock again through any of them,
// other threads wait, and the file lock is dropped when the holder has unlocked as often as it
// locked. Timed waits go through the platform clock.
//
// A process that forks must not use named mutexes in the child before it calls exec.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

class QdNamedMutex {
  public:
    // An empty or null name, a missing instance home or an over-long name give a mutex that
    // cannot be locked (logged; IsValid() false).
    explicit QdNamedMutex(const char* name);
    // Releases the levels still held through this object by the calling thread (logged).
    ~QdNamedMutex();
    QdNamedMutex(const QdNamedMutex&) = delete;
    QdNamedMutex& operator=(const QdNamedMutex&) = delete;

    // Locks, waiting up to timeoutMs milliseconds (-1: without limit). True when the calling
    // thread holds the mutex afterwards.
    bool lock(long timeoutMs = -1);
    // Locks with a wait of 1 millisecond.
    bool TryLock() { return lock(1); }
    // Unlocks one level. False (logged) when the calling thread does not hold the mutex.
    bool unlock();
    // The depth of the recursive lock: how often the holder has locked; 0 when nobody in this
    // process holds it.
    int getLockCnt() const;

    bool IsValid() const { return m_state != nullptr; }
    const std::string& getName() const { return m_name; }
    const std::filesystem::path& getPath() const { return m_path; }

    struct State;  // one per file, shared by the objects of this process

  private:
    std::string m_name;
    std::filesystem::path m_path;
    std::shared_ptr<State> m_state;
    std::atomic<int> m_held{0};  // levels taken through this object
};
