// The dispatch of a sync-up run's work items on the pool "PatchSyncUp", the progress thread of a
// sync run, and the wait for the pool.
#include "src/agents/syncup/SyncupDispatch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "platform/log/EvDebug.h"
#include "platform/suite/packages/QDPatchUpdateClnt.h"
#include "platform/sync/QdThread.h"
#include "platform/sync/QdThreadPool.h"
#include "src/agents/syncup/SyncupProgress.h"
#include "src/agents/syncup/SyncupReport.h"
#include "src/agents/syncup/SyncupWorkItem.h"

bool isSyncupThreadSpanCompl = false;

namespace {

constexpr const char* kFunction = "[SyncupUpdateAgents]";

void* ProgressThreadFunction(void* arg) {
    RCTransferGUIFunc(static_cast<RCTransferThreadArg*>(arg));
    return nullptr;
}

// The progress thread of one sync run and what it reads. Kept on the heap: should the join ever
// fail, the abandoned thread keeps its argument and stop flag (see Stop).
struct ProgressThread {
    SyncupStopFlag stop;
    RCTransferThreadArg arg;
    QdThread thread;
};

std::unique_ptr<ProgressThread> StartProgressThread(const SyncupRun& run) {
    auto progress = std::make_unique<ProgressThread>();
    progress->arg.jobId = static_cast<int64_t>(run.jobId);
    progress->arg.stopFlag = &progress->stop;
    progress->arg.progressClient = run.progressClient;
    progress->arg.log = run.log;
    if (progress->thread.createThread(&ProgressThreadFunction, &progress->arg) == -1) {
        run.log->Debug(kFunction, "Cannnot create transfer thread GUI thread.");
        return nullptr;
    }
    return progress;
}

void StopProgressThread(std::unique_ptr<ProgressThread> progress, EvDebug& log) {
    progress->stop.Set();
    if (progress->thread.joinThread() != 0) {
        log.DebugLvl(kFunction, 0, "Unable to join transferMgr thread, terminating the thread.");
        progress->thread.terminateThread();
        // The detached thread may still read its argument: it is left to it.
        progress.release();
    }
}

}  // namespace

void* SyncupWorkFunction(void* item) {
    // The pool ignores the value; the run reads the item's `succeeded`.
    auto* syncup = static_cast<SyncupUA*>(item);
    HandleSyncupReq(syncup);
    if (syncup->live != nullptr) {
        syncup->live->filesSent += std::max<int64_t>(syncup->filesSent, 0);
        syncup->live->filesDeleted += std::max<int64_t>(syncup->filesDeleted, 0);
        ++syncup->live->finished;
    }
    return nullptr;
}

std::vector<SyncupUA*> QueueSyncupItems(SyncupRun& run, QdThreadPool& pool) {
    std::vector<SyncupUA*> queued;
    // Pass r queues the r-th item of every cache that has one, so the first side of every cache
    // goes before the second side of any: items of one cache lock each other out.
    for (std::size_t pass = 0;; ++pass) {
        bool any = false;
        for (auto& [clientId, items] : run.items) {
            if (items.size() <= pass)
                continue;
            any = true;
            SyncupUA* item = items[pass].get();
            if (item == nullptr)
                continue;
            const int id = pool.doWork(&SyncupWorkFunction, item);
            if (id > 0) {
                run.log->DebugLvl(kFunction, 1,
                                  "Successfully launched thread with Id [%d] for software cache "
                                  "[%d]",
                                  id, clientId);
                queued.push_back(item);
                if (run.live != nullptr)
                    ++run.live->requests;
            } else {
                run.log->Debug(kFunction, "Failed to start syncup thread for the UpdateAgent %d",
                               clientId);
            }
        }
        if (!any)
            return queued;
    }
}

void RunSyncupItems(SyncupRun& run, QdThreadPool& pool) {
    EvDebug& log = *run.log;
    // Items queued before a failure run all the same: the wait below must still happen.
    try {
        QueueSyncupItems(run, pool);
    } catch (const std::exception& e) {
        log.DebugLvl(kFunction, 0, "Failed to queue the sync-up items: %s", e.what());
    }
    std::atomic_ref<bool>(isSyncupThreadSpanCompl).store(true);

    std::unique_ptr<ProgressThread> progress;
    if (run.sync && run.progressClient != nullptr)
        progress = StartProgressThread(run);

    if (!pool.waitForAllThreads(true, false, false, -1))
        log.Debug(kFunction, "Failed to wait for the threads to finish");
    else
        log.DebugLvl(kFunction, 2, "Successfully joined all threads");

    if (progress) {
        StopProgressThread(std::move(progress), log);
    } else if (!run.sync && run.filesToSyncCount != nullptr && run.progressClient != nullptr) {
        long long total = 0;
        {
            QdCriticalSectionLock lock(&run.fileCountLock);
            total = *run.filesToSyncCount;
        }
        run.progressClient->setTotalFilesToDownload(total);
        log.DebugLvl(kFunction, 1, "Set total files to sync [%lld]", total);
    }
}

bool DispatchSyncupRun(SyncupRun& run) {
    EvDebug ownLog;
    if (run.log == nullptr)
        run.log = &ownLog;
    RunSyncupItems(run, SyncupThreadPool());
    CollectSyncupResults(run);
    run.hvCacheProp.reset();
    run.hvMediaProp.reset();
    run.hvCacheUpdates.reset();
    run.hvCachePackages.reset();
    const bool result = run.result;
    if (run.log == &ownLog)
        run.log = nullptr;
    return result;
}
