#include "src/bookkeeping/cachesync/NewLayoutINIRecords.h"

#include <filesystem>
#include <system_error>

#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/CacheListing.h"

namespace upd::bookkeeping {

namespace {

// Whether the cache holds a media tree of the new layout at all.
bool HoldsNewLayout(const CacheProp& cache) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(cache.m_cachePath) / "QDMedia", ec) || ec;
}

}  // namespace

bool StoreNewLayoutINIRecords(CQDPatchesUpdateDBServer& server, int releaseId, int osId) {
    server.getEventLog().DebugLvl("[SetUpdateINIInfo]", 0, static_cast<long>(server.GetJobId()),
                                  "The versions of release [%d], OS [%d] cannot be listed in this "
                                  "build of the library",
                                  releaseId, osId);
    return false;
}

bool ListNewLayoutUpdates(CQDPatchesUpdateDBServer& server, const CacheProp& cache,
                          UpdatesAtCache*) {
    if (!HoldsNewLayout(cache))
        return true;  // nothing of the new layout to list
    server.getEventLog().DebugLvl("[SyncCacheAndDB]", 0, static_cast<long>(server.GetJobId()),
                                  "The releases above 15 of the cache cannot be listed in this "
                                  "build of the library");
    return false;
}

}  // namespace upd::bookkeeping
