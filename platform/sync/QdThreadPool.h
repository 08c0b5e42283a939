// QdThreadPool: a named pool of worker threads that runs queued work items.
//
// initThreadPool(name, idleMs, initial, max, min) starts `initial` workers; the pool grows up to
// `max` workers while items wait and no worker is idle, and a worker above `min` that found no
// work for idleMs milliseconds (through the platform clock; 0 or less: never) ends. doWork queues
// one item and returns its positive id (the pool's own numbering, shown in log lines as the thread
// id), or 0 when it could not be queued. waitForAllThreads waits until every item queued on the
// pool has finished, whichever thread queued it, including items queued while it waits.
//
// Work functions run on the workers; an exception that escapes one is caught and logged. The
// destructor lets the workers finish every queued item and joins them; it must not run while other
// threads still queue work on the pool. All members are safe to call from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Export.h"

class QdThreadPool {
  public:
    using WorkFunction = void* (*)(void*);

    QdThreadPool() = default;
    ~QdThreadPool();
    QdThreadPool(const QdThreadPool&) = delete;
    QdThreadPool& operator=(const QdThreadPool&) = delete;

    // True when the pool was set up and its initial workers run. False (logged) for an empty name,
    // max below 1, initial or min outside [0, max], a pool that was set up already, or when the
    // initial workers cannot be started.
    bool initThreadPool(const char* name, int idleMs, int initialThreads, int maxThreads,
                        int minThreads);
    // Queues fn(arg). The id of the item (positive), or 0 (logged) when fn is null, the pool is not
    // set up or stops, or no worker can be started to run it.
    int doWork(WorkFunction fn, void* arg);
    // Waits up to timeoutMs milliseconds (-1: without limit) until no item is queued or running.
    // True when that happened. The three flags are accepted for the callers' sake and change
    // nothing. Called from a worker of this pool it would wait for itself: logged, false.
    UPD_EXPORT bool waitForAllThreads(bool, bool, bool, long timeoutMs);

    bool isInitialized() const;
    const std::string& getName() const { return m_name; }
    int getThreadCount() const;  // workers alive
    // The most workers the pool runs at once (0 before it is set up).
    int getMaxThreads() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxThreads;
    }
    int getPendingCount() const;  // items queued or running

  private:
    struct Item {
        WorkFunction fn;
        void* arg;
        int id;
    };
    using ThreadList = std::list<std::thread>;

    bool StartWorkerLocked();
    void WorkerLoop(ThreadList::iterator self);
    void RunItem(const Item& item);
    void JoinRetiredLocked();
    bool IsOwnWorker() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_allDone;
    std::deque<Item> m_queue;
    ThreadList m_threads;                         // every worker not yet joined
    std::vector<ThreadList::iterator> m_retired;  // workers that ended and wait to be joined
    std::string m_name;
    int m_idleMs = 0;
    int m_maxThreads = 0;
    int m_minThreads = 0;
    int m_alive = 0;    // workers that have not ended
    int m_idle = 0;     // workers waiting for work
    int m_pending = 0;  // items queued or running
    int m_nextId = 1;
    bool m_initialized = false;
    bool m_stopping = false;
};
