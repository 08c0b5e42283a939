// The install-media computation handed in by the package cache (see MediaFileSource.h).
#include "src/cache/requests/MediaFileSource.h"

#include <atomic>

namespace upd::cache {

namespace {
std::atomic<MediaFileLister> g_lister{nullptr};
}

void SetMediaFileLister(MediaFileLister lister) {
    g_lister.store(lister);
}

MediaFileLister GetMediaFileLister() {
    return g_lister.load();
}

}  // namespace upd::cache
