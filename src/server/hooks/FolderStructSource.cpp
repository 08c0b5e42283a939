#include "src/server/hooks/FolderStructSource.h"

#include <atomic>

namespace upd::server {

namespace {

// Constant-initialised, so that a maker set while the process loads is never overwritten by this
// variable's own initialisation.
std::atomic<FolderStructSource> g_source{nullptr};

}  // namespace

void SetFolderStructSource(FolderStructSource source) {
    g_source.store(source, std::memory_order_release);
}

FolderStructSource GetFolderStructSource() {
    return g_source.load(std::memory_order_acquire);
}

}  // namespace upd::server
