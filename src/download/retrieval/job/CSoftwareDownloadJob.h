// nPatchDownload::CSoftwareDownloadJob: a download or copy job on the retrieval framework. It
// fetches the service packs the request names, each for the operating systems the request gives
// it, in all three component types: the packages, the newest (or the named) maintenance release,
// and the hotfixes. A download job reaches the download source through a network media access; a
// copy job copies from a folder laid out as a download source, through a local one.
//
// The source and the cache share the default layout (IFolderStruct::GetDefaultLocalCacheStruct).
// The source's lists are read below the hotfix configuration source, or below "DownloadLists" of
// the download source when no hotfix source is configured. Lists are fetched to a scratch folder
// under the temporary folder, which goes with the job.
#pragma once

#include <map>
#include <set>

#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/job/CComponentRetrieval.h"

namespace nPatchDownload {

// The service packs to fetch, each with the operating systems to fetch it for.
using tSoftwareJobRequest = std::map<FullVersion, std::set<int>, compareMediaVersion>;

class CSoftwareDownloadJob : public CSoftwareRetrieval {
  public:
    static constexpr const char* kDefaultListsFolder = "DownloadLists";

    CSoftwareDownloadJob(IPatchJobObject& job, IPatchEvent& event, IPatchDataManager& dataManager,
                         CPolicyProvider& policy, IFilesDependencyBuilder& filesDependencyBuilder,
                         IPatchThreadPool& checkFilePool, IPatchThreadPool& getFilePool,
                         IMediaAccess& mediaAccess, tSoftwareJobRequest request, int& status);

    // The largest list the job takes from the source (before Initialize).
    void SetMaxListBytes(uint64_t bytes) { m_context.maxListBytes = bytes; }
    // Makes the appliance OS patches part of the job (before Initialize): the Unix appliance
    // configuration and repository data and the Windows and SQL server patches of the domain's
    // appliance clients, below the cache's appliance folder. Without it the job leaves the
    // appliance folder alone.
    void EnableAppliancePatches() { m_appliance = true; }
    // The component retrieval of a type and version (null when there is none).
    std::shared_ptr<CComponentRetrieval> Retrieval(ePatchTypeSupported type,
                                                   const FullVersion& version);

  protected:
    uint32_t createRetrievals(ePatchTypeSupported type, tSupportedMap& supported) override;
    uint32_t generateSupportedMaps(tSupportedMap& packages, tSupportedMap& updates,
                                   tSupportedMap& cuPacks) override;
    // The Unix appliance files: the job fetches the Unix appliance configuration and the
    // repository data it names. Below feature release 23 the configuration lists every Unix
    // appliance OS's patch files, which go into `files`; from 23 on the platform information
    // names only the repository data (each remote cache's patch files come from its own answer
    // to the cache layout's appliance exchange), and `files` stays empty.
    uint32_t getUnixApplianceFilesInfo(tQDApplainceFilesInfo& files) override;

  private:
    // The cache root, the scratch folder and the context the retrievals share; once per job.
    uint32_t PrepareContext();

    const tSoftwareJobRequest m_request;
    tRetrievalContext m_context;
    bool m_contextReady = false;
    bool m_appliance = false;
};

}  // namespace nPatchDownload
