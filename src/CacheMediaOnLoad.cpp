// The shared library hands the install-media computation of the package cache to the update
// cache when the process loads it (the update cache sits below the package cache and cannot call
// it directly). Tests that link the static libraries hand it in themselves.
#include "src/cache/requests/MediaFileSource.h"
#include "src/packages/QDPackageCache.h"

namespace {

struct CacheMediaOnLoad {
    CacheMediaOnLoad() { upd::cache::SetMediaFileLister(&ComputeQDMedia); }
};

const CacheMediaOnLoad kCacheMediaOnLoad;

}  // namespace
