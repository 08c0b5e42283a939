// CPatchThreadPool: the download engine's worker pool over the platform's QdThreadPool (named
// "PatchDownloadSoftware"), with its resource pool of media-access clones. Every message goes
// through the job event sink the host hands in, which must outlive the pool.
//
// Work items may borrow and return clones from any worker at once. The pool owns the free clones
// and releases them when it goes, after every queued item has finished; a clone still lent then
// stays its borrower's.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <queue>

#include "src/shared/jobs/IPatchThreadPool.h"

class QdThreadPool;

namespace nPatchDownload {

class IPatchEvent;
class CPatchDebug;

class CPatchThreadPool : public IPatchThreadPool {
  public:
    // A null sink logs to the process's default log.
    explicit CPatchThreadPool(IPatchEvent* events);
    ~CPatchThreadPool() override;
    CPatchThreadPool(const CPatchThreadPool&) = delete;
    CPatchThreadPool& operator=(const CPatchThreadPool&) = delete;

    // A failure leaves nothing behind: no workers, no clones, and the pool not initialised (so
    // it may be tried again).
    uint32_t InitializeThreadPool(const tThreadPoolParams& params,
                                  IMediaAccess* prototype) override;
    uint32_t DoWork(void* (*fn)(void*), void* arg) override;
    uint32_t Join(bool, bool, bool, int timeoutMs) override;
    uint32_t TimedJoin(bool, bool, bool) override;
    bool IsInitialized() override { return m_initialized.load(); }
    uint32_t GetAvailableMediaAccess(IMediaAccess*& access) override;
    uint32_t ReturnMediaAccess(IMediaAccess* access) override;

  private:
    uint32_t MakeClones(IMediaAccess* prototype, uint32_t count);
    void ReleaseFreeClones(const char* function);

    std::unique_ptr<QdThreadPool> m_pool;
    std::atomic<bool> m_initialized{false};
    IPatchEvent* m_events;
    std::unique_ptr<CPatchDebug> m_ownEvents;  // when the host gave no sink
    tThreadPoolParams m_params;
    std::queue<IMediaAccess*> m_freeMediaAccess;
    std::list<IMediaAccess*> m_lentMediaAccess;
    std::mutex m_mutex;
};

}  // namespace nPatchDownload
