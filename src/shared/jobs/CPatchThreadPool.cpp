/*
 * Runs work items on a platform thread pool and lends them media-access clones, tracked in a free
 * queue and a lent list that m_mutex guards. InitializeThreadPool must succeed before DoWork, Join
 * or TimedJoin do more than report that the pool is not initialised. A clone starts in the free
 * queue, moves to the lent list when borrowed and goes back when returned. The destructor ends the
 * workers first, then destroys the free clones and logs the ones still lent.
 */
#include "src/shared/jobs/CPatchThreadPool.h"

#include <algorithm>

#include "platform/suite/media/IMediaAccess.h"
#include "platform/sync/QdThreadPool.h"
#include "src/shared/jobs/CPatchDebug.h"

namespace nPatchDownload {

namespace {
constexpr const char* kPoolName = "PatchDownloadSoftware";
}

CPatchThreadPool::CPatchThreadPool(IPatchEvent* events) : m_events(events) {
    // With no sink given, m_ownEvents owns a CPatchDebug and m_events points at it, so the other
    // methods use m_events without a null check.
    if (m_events == nullptr) {
        m_ownEvents = std::make_unique<CPatchDebug>();
        m_events = m_ownEvents.get();
    }
}

CPatchThreadPool::~CPatchThreadPool() {
    // Every queued item finishes first: items borrow and return clones through this object.
    m_pool.reset();
    ReleaseFreeClones("~CPatchThreadPool");
    // Taken only now because ReleaseFreeClones locks the same non-recursive mutex; holding it
    // across that call would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (IMediaAccess* access : m_lentMediaAccess) {
        m_events->DebugLvl("~CPatchThreadPool", 1,
                           "Media access [0x%p] was not returned to resource pool",
                           static_cast<void*>(access));
    }
}

void CPatchThreadPool::ReleaseFreeClones(const char* function) {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_freeMediaAccess.empty()) {
        IMediaAccess* access = m_freeMediaAccess.front();
        m_freeMediaAccess.pop();
        DestroyMediaAccess(access);
        // Only the address is printed here; the object itself is already destroyed.
        m_events->DebugLvl(function, 10, "Removing [0x%p] from media access resource pool",
                           static_cast<void*>(access));
    }
}

// Stops at the first clone that fails and leaves the earlier ones in the free queue for the caller
// to release: with count 4 and a failure at i = 2, two clones remain there. A count of 0 succeeds
// without cloning.
uint32_t CPatchThreadPool::MakeClones(IMediaAccess* prototype, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        IMediaAccess* clone = prototype->clone();
        if (clone == nullptr) {
            m_events->Debug("InitializeThreadPool", "Cannot clone media access object.");
            return PATCH_STATUS_NO_MEDIA_ACCESS;
        }
        // Runs before m_mutex is taken, so the lock covers only the push and its log line. A
        // non-zero code goes back to the caller unchanged.
        const uint32_t rc = clone->initialise();
        if (rc != 0) {
            DestroyMediaAccess(clone);  // never handed to the pool: released here
            return rc;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_freeMediaAccess.push(clone);
        m_events->DebugLvl("InitializeThreadPool", 10,
                           "Adding [0x%p] to media access resource pool",
                           static_cast<void*>(clone));
    }
    return 0;
}

uint32_t CPatchThreadPool::InitializeThreadPool(const tThreadPoolParams& params,
                                                IMediaAccess* prototype) {
    if (m_initialized.load()) {
        m_events->Debug("InitializeThreadPool", "Thread pool is already initialized");
        return PATCH_STATUS_ALREADY_INITIALIZED;
    }
    // Kept in a local until everything has succeeded: each early return below destroys it, and
    // m_pool stays null.
    auto pool = std::make_unique<QdThreadPool>();
    if (!pool->initThreadPool(
            kPoolName, static_cast<int>(params.poolSetting), static_cast<int>(params.initialCount),
            static_cast<int>(params.maxThreads), static_cast<int>(params.minThreads))) {
        m_events->Debug("InitializeThreadPool", "Failed in initializing thread pool.");
        return PATCH_STATUS_POOL_NOT_STARTED;
    }
    m_events->DebugLvl("InitializeThreadPool", 1,
                       "Successfully initialized thread pool, initial count [%d], max threads "
                       "[%d], min threads [%d]",
                       static_cast<int>(params.initialCount), static_cast<int>(params.maxThreads),
                       static_cast<int>(params.minThreads));
    if (prototype != nullptr) {
        const uint32_t rc = MakeClones(prototype, params.maxThreads);
        if (rc != 0) {
            // Undo everything: the clones made so far and the started workers.
            ReleaseFreeClones("InitializeThreadPool");
            return rc;
        }
    }
    m_pool = std::move(pool);
    m_params = params;
    // Set last: DoWork and the joins test this flag and then use m_pool and m_params without a
    // lock, so both must be in place before it reads true.
    m_initialized.store(true);
    return 0;
}

uint32_t CPatchThreadPool::DoWork(void* (*fn)(void*), void* arg) {
    if (!m_initialized.load()) {
        m_events->Debug("DoWork", "Thread pool is not intialized yet.");
        return PATCH_STATUS_NOT_INITIALIZED;
    }
    return static_cast<uint32_t>(m_pool->doWork(fn, arg));
}

uint32_t CPatchThreadPool::Join(bool a, bool b, bool c, int timeoutMs) {
    if (!m_initialized.load()) {
        m_events->Debug("Join", "Thread pool is not intialized yet.");
        return PATCH_STATUS_NOT_INITIALIZED;
    }
    if (!m_pool->waitForAllThreads(a, b, c, timeoutMs)) {
        m_events->Debug("Join", "Failed to join all threads");
        return PATCH_STATUS_JOIN_FAILED;
    }
    return 0;
}

uint32_t CPatchThreadPool::TimedJoin(bool a, bool b, bool c) {
    if (!m_initialized.load()) {
        m_events->Debug("TimedJoin", "Thread pool is not intialized yet.");
        return PATCH_STATUS_NOT_INITIALIZED;
    }
    if (!m_pool->waitForAllThreads(a, b, c, static_cast<long>(m_params.joinTimeout))) {
        m_events->Debug("TimedJoin", "Timed out in join all threads");
        return PATCH_STATUS_JOIN_TIMED_OUT;
    }
    return 0;
}

uint32_t CPatchThreadPool::GetAvailableMediaAccess(IMediaAccess*& access) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_freeMediaAccess.empty())
        return PATCH_STATUS_NO_MEDIA_ACCESS;
    access = m_freeMediaAccess.front();
    m_freeMediaAccess.pop();
    // Recorded as lent under the same lock as the pop, so other threads find the clone in exactly
    // one of the two containers.
    m_lentMediaAccess.push_back(access);
    m_events->DebugLvl("GetAvailableMediaAccess", 10,
                       "Moving [0x%p] out of media access resource pool",
                       static_cast<void*>(access));
    return 0;
}

uint32_t CPatchThreadPool::ReturnMediaAccess(IMediaAccess* access) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search also turns away a second return of the same clone, which would otherwise be
    // queued twice and could be lent to two workers at once.
    const auto it = std::find(m_lentMediaAccess.begin(), m_lentMediaAccess.end(), access);
    if (it == m_lentMediaAccess.end()) {
        m_events->Debug("ReturnMediaAccess", "Cannot find media access [0x%p] in use.",
                        static_cast<void*>(access));
        return PATCH_STATUS_FAILED;
    }
    m_lentMediaAccess.erase(it);
    m_freeMediaAccess.push(access);
    m_events->DebugLvl("ReturnMediaAccess", 10, "Returning media access [0x%p] to resource pool",
                       static_cast<void*>(access));
    return 0;
}

}  // namespace nPatchDownload
