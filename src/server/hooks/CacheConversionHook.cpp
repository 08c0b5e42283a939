/*
 * Keeps one process-wide function pointer in an atomic; ConvertCache passes its arguments to it
 * and returns its result unchanged.
 */
#include "src/server/hooks/CacheConversionHook.h"

#include <atomic>

#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::server {
namespace {

std::atomic<CacheConversionHook> g_hook{nullptr};

}  // namespace

void SetCacheConversionHook(CacheConversionHook hook) {
    g_hook.store(hook);
}

CacheConversionHook GetCacheConversionHook() {
    return g_hook.load();
}

}  // namespace upd::server

bool CQDPatchesUpdateDBServer::ConvertCache(bool a, bool b, bool c, bool d, std::set<int>* osIds) {
    // Loaded once into a local, so a hook removed by another thread cannot become null between
    // test and call.
    if (const auto hook = upd::server::GetCacheConversionHook())
        return hook(*this, a, b, c, d, osIds);
    m_log.DebugLvl("ConvertCache", 0, static_cast<long>(m_jobId),
                   "ConvertCache is not available in this build of the library; nothing was done");
    return false;
}
