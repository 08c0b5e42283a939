// The names of the cache operations, as the log lines of the requests that carry them show them.
#include <string>

#include "src/cache/QDUpdateCache.h"

std::string QDUpdateCache::GetCacheOperationName(CacheOpcode opcode) {
    static constexpr const char* kNames[] = {
        "GetCacheInfo",
        "AddToCache",
        "DeleteFromCache",
        "GetCacheINIInfo",
        "CheckSPIntegrity",
        "GetCacheInfoNew",
        "SyncCacheNew",
        "DeleteCacheFilesNew",
        "GetCacheBaselineNew",
        "DeletePackageCacheFiles",
        "DeleteObsoleteServicePackMedia",
        "ClearCachedBaseline",
        "AkamaiDownload",
    };
    const int value = static_cast<int>(opcode);
    if (value < 0 || value >= static_cast<int>(std::size(kNames)))
        return "Unknown Operation";
    return kNames[value];
}
