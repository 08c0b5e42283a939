// IPatchThreadPool: a worker pool of the download engine with a resource pool of media-access
// objects, so that each worker talking to a download source borrows a connection of its own.
#pragma once

#include <cstdint>

#include "platform/base/PatchStatus.h"

namespace nPatchDownload {

class IMediaAccess;

// The shape of one pool, filled by the download policy.
struct tThreadPoolParams {
    uint32_t maxThreads = 0;  // the most workers, and the number of media-access clones
    uint32_t minThreads = 0;
    uint32_t initialCount = 0;
    uint32_t poolSetting = 0;  // milliseconds an idle worker above the minimum waits for work
    uint32_t joinTimeout = 0;  // milliseconds TimedJoin waits
};

class IPatchThreadPool {
  public:
    virtual ~IPatchThreadPool() {}

    // Starts the workers and, with a prototype, makes one initialised clone of it per worker.
    virtual uint32_t InitializeThreadPool(const tThreadPoolParams& params,
                                          IMediaAccess* prototype) = 0;
    // Queues fn(arg). The result is the id of the item (1 and up), 0 when it could not be queued,
    // or PATCH_STATUS_NOT_INITIALIZED before a successful InitializeThreadPool. That status is not
    // 0: callers must compare with it, not merely test for non-zero.
    virtual uint32_t DoWork(void* (*fn)(void*), void* arg) = 0;
    // Waits up to `timeoutMs` milliseconds (-1: without limit) for every queued item.
    virtual uint32_t Join(bool, bool, bool, int timeoutMs) = 0;
    // As Join with the join time-out of the parameters.
    virtual uint32_t TimedJoin(bool, bool, bool) = 0;
    virtual bool IsInitialized() = 0;
    // Lends a free clone (first returned, first lent again); PATCH_STATUS_NO_MEDIA_ACCESS with
    // `access` untouched when none is free.
    virtual uint32_t GetAvailableMediaAccess(IMediaAccess*& access) = 0;
    // Takes a lent clone back; PATCH_STATUS_FAILED for an object that is not lent.
    virtual uint32_t ReturnMediaAccess(IMediaAccess* access) = 0;
};

}  // namespace nPatchDownload
