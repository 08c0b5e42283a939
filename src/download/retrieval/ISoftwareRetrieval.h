// nPatchDownload::ISoftwareRetrieval: a download or copy job that fills the central server's
// software cache, as the host's download engine drives it: Initialize, the check phase
// (CalculatePendingIncrementalFiles), the fetch phase (GetIncrementalFile), the result
// (GetRetrievalResult), then the operations on the result and the closing ones. The order of the
// operations below is the interface's binary layout (a destructor, then nine operations); nothing
// is inserted, removed or reordered. CSoftwareRetrieval.h implements them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/suite/media/IFolderStruct.h"
#include "src/download/retrieval/appliance/tQDApplainceFilesInfo.h"
#include "src/download/retrieval/tRetrievalEntry.h"

namespace nPatchDownload {

// Sides with the folder-structure reader that knows their folders (the result maps).
using tSideFolderStructs = std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>;

class ISoftwareRetrieval {
  public:
    virtual ~ISoftwareRetrieval() = default;

    virtual uint32_t Initialize() = 0;
    virtual uint32_t CalculatePendingIncrementalFiles(tRetrievalEntries& packages,
                                                      tRetrievalEntries& cuPacks,
                                                      tRetrievalEntries& updates,
                                                      tRetrievalEntries& fourth,
                                                      tApplianceFilesMap& appliance) = 0;
    virtual uint32_t GetIncrementalFile(tRetrievalEntries& packages, tRetrievalEntries& cuPacks,
                                        tRetrievalEntries& updates, tRetrievalEntries& fourth,
                                        tApplianceFilesMap& appliance) = 0;
    virtual uint64_t GetNumFilesDownloaded() = 0;
    virtual uint32_t GetRetrievalResult(
        const tRetrievalEntries& packages, const tRetrievalEntries& cuPacks,
        const tRetrievalEntries& updates, tSideFolderStructs& succeededPackages,
        tSideFolderStructs& failedPackages, tSideFolderStructs& succeededCUPacks,
        tSideFolderStructs& failedCUPacks, tSideFolderStructs& succeededUpdates,
        tSideFolderStructs& failedUpdates, std::map<std::string, tRetrievalEntry>& named) = 0;
    virtual void AppendSidesToRemove(tSideFolderStructs& succeededPackages,
                                     tSideFolderStructs& failedPackages,
                                     tSideFolderStructs& succeededCUPacks,
                                     tSideFolderStructs& failedCUPacks,
                                     tSideFolderStructs& succeededUpdates,
                                     tSideFolderStructs& failedUpdates) = 0;
    virtual uint32_t DoRootFilesPatching(tSideFolderStructs& succeededPackages,
                                         tSideFolderStructs& succeededCUPacks,
                                         tSideFolderStructs& succeededUpdates,
                                         tSideFolderStructs& failedPackages,
                                         tSideFolderStructs& failedCUPacks,
                                         tSideFolderStructs& failedUpdates) = 0;
    virtual bool DeleteInstallerCacheReg() = 0;
    virtual uint32_t CommitAppliancePatches() = 0;
};

}  // namespace nPatchDownload
