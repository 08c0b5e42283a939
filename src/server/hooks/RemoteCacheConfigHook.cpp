/*
 * Keeps one process-wide function pointer in an atomic, so that setting and reading it may overlap
 * between threads.
 */
#include "src/server/hooks/RemoteCacheConfigHook.h"

#include <atomic>

namespace upd::server {
namespace {

std::atomic<RemoteCacheConfigHook> g_hook{nullptr};

}  // namespace

void SetRemoteCacheConfigHook(RemoteCacheConfigHook hook) {
    g_hook.store(hook);
}

RemoteCacheConfigHook GetRemoteCacheConfigHook() {
    return g_hook.load();
}

}  // namespace upd::server
