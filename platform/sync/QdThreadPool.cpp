/*
 * Runs queued items on a list of worker threads, with the queue, counters and flags guarded by
 * m_mutex. doWork queues an item, adds a worker if too few are idle, and wakes one; WorkerLoop
 * takes items in order and runs them with the mutex released. A worker that ends puts itself on
 * m_retired, and the next accepted doWork or the destructor joins it. initThreadPool must succeed
 * before doWork accepts anything.
 */
#include "platform/sync/QdThreadPool.h"

#include <pthread.h>

#include <chrono>
#include <climits>
#include <exception>
#include <system_error>

#include "platform/clock/Clock.h"
#include "platform/log/EvDebug.h"

namespace {

// The pool whose worker the calling thread is; null on other threads.
thread_local const QdThreadPool* t_ownerPool = nullptr;

std::chrono::steady_clock::time_point DeadlineAfter(long ms) {
    return platform::clock::ScaledDeadline(std::chrono::milliseconds(ms));
}

}  // namespace

QdThreadPool::~QdThreadPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so that a worker cannot check the flag, miss the change and then
        // sleep through the notification.
        m_stopping = true;
    }
    m_workReady.notify_all();
    // Workers leave once the queue is empty. Nothing adds threads once m_stopping is set, so the
    // list can be walked without the lock, which the workers need to finish.
    for (std::thread& worker : m_threads) {
        if (worker.get_id() == std::this_thread::get_id()) {
            log_error(__FILE__, __LINE__, "Thread pool [%s] destroyed by its own worker",
                      m_name.c_str());
            worker.detach();
        } else if (worker.joinable()) {
            worker.join();
        }
    }
}

bool QdThreadPool::initThreadPool(const char* name, int idleMs, int initialThreads, int maxThreads,
                                  int minThreads) {
    if (!name || !*name || maxThreads < 1 || initialThreads < 0 || initialThreads > maxThreads ||
        minThreads < 0 || minThreads > maxThreads) {
        log_error(__FILE__, __LINE__,
                  "initThreadPool [%s]: invalid sizes initial %d, max %d, min %d",
                  name ? name : "(null)", initialThreads, maxThreads, minThreads);
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_initialized || m_stopping) {
        log_error(__FILE__, __LINE__, "initThreadPool [%s]: the pool [%s] is set up already", name,
                  m_name.c_str());
        return false;
    }
    m_name = name;
    m_idleMs = idleMs;
    m_maxThreads = maxThreads;
    m_minThreads = minThreads;
    m_initialized = true;
    for (int i = 0; i < initialThreads; ++i) {
        if (!StartWorkerLocked()) {
            // The workers started so far stay; they are idle and serve later work.
            log_error(__FILE__, __LINE__, "initThreadPool [%s]: started only %d of %d workers",
                      name, i, initialThreads);
            // Without a single worker the set-up is undone and may be tried again. With at least
            // one the pool counts as set up, and doWork can add the others later.
            if (i == 0) {
                m_initialized = false;
                return false;
            }
            break;
        }
    }
    return true;
}

int QdThreadPool::doWork(WorkFunction fn, void* arg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!fn) {
        log_error(__FILE__, __LINE__, "doWork on pool [%s]: no work function", m_name.c_str());
        return 0;
    }
    if (!m_initialized || m_stopping) {
        log_error(__FILE__, __LINE__, "doWork on pool [%s]: the pool is %s", m_name.c_str(),
                  m_stopping ? "stopping" : "not set up");
        return 0;
    }
    JoinRetiredLocked();
    const int id = m_nextId;
    // Ids wrap from INT_MAX to 1, so they stay positive and 0 keeps meaning failure.
    m_nextId = (m_nextId == INT_MAX) ? 1 : m_nextId + 1;
    m_queue.push_back(Item{fn, arg, id});
    ++m_pending;
    // The queue already includes the new item. With 2 idle workers, a second waiting item starts
    // nobody (2 < 2 is false), while a third starts a worker if the maximum allows. If that start
    // fails, the item is withdrawn only when no worker is alive; otherwise a busy one takes it
    // later.
    if (m_idle < static_cast<int>(m_queue.size()) && m_alive < m_maxThreads &&
        !StartWorkerLocked() && m_alive == 0) {
        m_queue.pop_back();
        --m_pending;
        log_error(__FILE__, __LINE__, "doWork on pool [%s]: no worker can run the work",
                  m_name.c_str());
        return 0;
    }
    m_workReady.notify_one();
    return id;
}

bool QdThreadPool::waitForAllThreads(bool, bool, bool, long timeoutMs) {
    if (IsOwnWorker()) {
        log_error(__FILE__, __LINE__, "waitForAllThreads on pool [%s] from its own worker",
                  m_name.c_str());
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_pending falls only after an item's function has ended, so an empty queue alone does not
    // end the wait.
    auto allDone = [this] { return m_pending == 0; };
    if (timeoutMs < 0) {
        m_allDone.wait(lock, allDone);
        return true;
    }
    return m_allDone.wait_until(lock, DeadlineAfter(timeoutMs), allDone);
}

bool QdThreadPool::isInitialized() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialized;
}

int QdThreadPool::getThreadCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alive;
}

int QdThreadPool::getPendingCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending;
}

// The caller holds m_mutex. The list slot is made first so that the worker can be given its own
// iterator, and the new thread blocks on m_mutex in WorkerLoop until the slot and the counters are
// filled in.
bool QdThreadPool::StartWorkerLocked() {
    m_threads.emplace_back();
    const ThreadList::iterator self = std::prev(m_threads.end());
    try {
        *self = std::thread(&QdThreadPool::WorkerLoop, this, self);
    } catch (const std::system_error& e) {
        m_threads.erase(self);
        log_error(__FILE__, __LINE__, "Thread pool [%s] cannot start a worker: %s", m_name.c_str(),
                  e.what());
        return false;
    }
    ++m_alive;
    ++m_idle;  // counted idle from the start, so doWork does not start a second one for one item
    return true;
}

void QdThreadPool::WorkerLoop(ThreadList::iterator self) {
    t_ownerPool = this;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Thread names are at most 15 characters.
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    auto hasWorkOrStops = [this] { return !m_queue.empty() || m_stopping; };
    while (true) {
        if (m_queue.empty()) {
            // Checked only when the queue is empty, so items queued before the stop still run.
            if (m_stopping)
                break;
            if (m_idleMs > 0 && m_alive > m_minThreads) {
                // The minimum is tested again after the wait because other workers may have left
                // meanwhile. With minimum 1 and two workers timing out together, the first leaves
                // and the second finds 1 > 1 false and stays.
                if (!m_workReady.wait_until(lock, DeadlineAfter(m_idleMs), hasWorkOrStops) &&
                    m_alive > m_minThreads) {
                    break;  // idle too long and above the minimum
                }
            } else {
                m_workReady.wait(lock, hasWorkOrStops);
            }
            continue;
        }
        const Item item = m_queue.front();
        m_queue.pop_front();
        // Lowered in the same locked step as the removal from the queue, so doWork compares
        // matching numbers.
        --m_idle;
        // Work functions run without the lock, so they may call doWork themselves and other
        // workers can go on.
        lock.unlock();
        RunItem(item);
        lock.lock();
        ++m_idle;
        // An item queued by a running item is counted before the running one is taken off, so the
        // count does not touch 0 between them.
        if (--m_pending == 0)
            m_allDone.notify_all();
    }
    --m_idle;
    --m_alive;
    // A thread cannot join itself, so it leaves its list position for a later join.
    m_retired.push_back(self);
}

void QdThreadPool::RunItem(const Item& item) {
    // An escaping exception would end the process through std::terminate, so it stops here and the
    // caller's counters are still updated. The function's return value is dropped.
    try {
        item.fn(item.arg);
    } catch (const std::exception& e) {
        log_error(__FILE__, __LINE__, "Work item %d of pool [%s] failed: %s", item.id,
                  m_name.c_str(), e.what());
    } catch (...) {
        log_error(__FILE__, __LINE__, "Work item %d of pool [%s] failed with an exception", item.id,
                  m_name.c_str());
    }
}

void QdThreadPool::JoinRetiredLocked() {
    // A retired worker released the lock before we could see it here, and touches nothing of the
    // pool any more, so joining it under the lock cannot wait on us.
    for (ThreadList::iterator worker : m_retired) {
        if (worker->joinable())
            worker->join();
        // Erasing from a std::list invalidates only the erased iterator, so the other retired
        // positions and those held by running workers stay valid.
        m_threads.erase(worker);
    }
    m_retired.clear();
}

bool QdThreadPool::IsOwnWorker() const {
    return t_ownerPool == this;
}
