/*
 * Holds one callback in an atomic, so that one thread may set it while another reads it.
 */
#include "src/download/retrieval/job/ResultSyncHook.h"

#include <atomic>

namespace nPatchDownload {
namespace {

std::atomic<RetrievalResultSyncHook> g_hook{nullptr};

}  // namespace

void SetRetrievalResultSyncHook(RetrievalResultSyncHook hook) {
    g_hook.store(hook);
}

RetrievalResultSyncHook GetRetrievalResultSyncHook() {
    // Null until a hook is set.
    return g_hook.load();
}

}  // namespace nPatchDownload
