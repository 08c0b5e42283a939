// CacheSideHelper: regroups the sides of a cache change by kind of content (packages, update
// packs, updates) and fills one CacheUpdateInfo block of the cache update request with a media
// set per side. Built for one call; it owns nothing but its maps (the readers stay the caller's
// and must outlive it).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheUpdate.h"
#include "src/shared/records/tRetrievalSide.h"

class QDUpdateCache;
namespace nPatchDownload {
class CPatchDebug;
}
namespace QDInstallCommonUtils {
class IFolderStruct;
}

// The kinds of content a side of a cache may hold.
enum eCacheContent : int { ePackages = 0, eUpdatePacks = 1, eUpdates = 2 };

class CacheSideHelper {
  public:
    using SideMap = std::map<nPatchDownload::tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;

    // Operations of a CacheUpdateInfo block.
    enum : int { eDelete = 0, eAdd = 1 };

    CacheSideHelper(const SideMap& packages, const SideMap& updatePacks, const SideMap& updates);
    CacheSideHelper(const CacheSideHelper&) = delete;
    CacheSideHelper& operator=(const CacheSideHelper&) = delete;

    // Enters every side of the map under `kind` with its reader.
    void AddToContents(const SideMap& sides, eCacheContent kind);

    // Sets the block's operation and appends one media set per side, in side order. False
    // (logged under "PopulateCacheUpdateInfo") at the first side that cannot be described; the
    // sides done before stay in the block.
    bool PopulateCacheUpdateInfo(UpdatePatches::CacheUpdateInfo* info, const int& operation,
                                 QDUpdateCache& cache, EvDebug& log, const uint64_t& jobId);

    // Names for the log: "packages", "update packs", "updates", else "unknown type"; "add",
    // "delete", else "unknown operation".
    static std::string getMediaType(int kind);
    static std::string getOPType(int operation);

  private:
    // Describes one side into `info`; false (logged) when it cannot.
    bool AddSide(UpdatePatches::CacheUpdateInfo& info, const nPatchDownload::tRetrievalSide& side,
                 const std::map<eCacheContent, QDInstallCommonUtils::IFolderStruct*>& contents,
                 const std::string& operationName, QDUpdateCache& cache, EvDebug& log, long job,
                 nPatchDownload::CPatchDebug& events);

    std::map<nPatchDownload::tRetrievalSide,
             std::map<eCacheContent, QDInstallCommonUtils::IFolderStruct*>>
        m_contents;
};
