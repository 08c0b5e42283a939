#include "src/download/retrieval/job/CSoftwareDownloadJob.h"

#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/suite/media/IFolderStruct.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/job/CCUPackRetrieval.h"
#include "src/download/retrieval/job/CPackageRetrieval.h"
#include "src/download/retrieval/job/CUpdateRetrieval.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

CSoftwareDownloadJob::CSoftwareDownloadJob(IPatchJobObject& job, IPatchEvent& event,
                                           IPatchDataManager& dataManager, CPolicyProvider& policy,
                                           IFilesDependencyBuilder& filesDependencyBuilder,
                                           IPatchThreadPool& checkFilePool,
                                           IPatchThreadPool& getFilePool, IMediaAccess& mediaAccess,
                                           tSoftwareJobRequest request, int& status)
    : CSoftwareRetrieval(job, event, dataManager, policy, filesDependencyBuilder, checkFilePool,
                         getFilePool, mediaAccess, status),
      m_request(std::move(request)) {
    m_remoteFolderStructTemplate =
        QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(false);
    m_localFolderStructTemplate =
        QDInstallCommonUtils::IFolderStruct::GetDefaultLocalCacheStruct(true);
}

uint32_t CSoftwareDownloadJob::generateSupportedMaps(tSupportedMap& packages,
                                                     tSupportedMap& updates,
                                                     tSupportedMap& cuPacks) {
    static const char* const kFn = "generateSupportedMaps";
    std::set<int> allOSes;
    for (const auto& [version, osIds] : m_request) {
        for (tSupportedMap* map : {&packages, &updates, &cuPacks})
            generateSupportedMap(version, {}, osIds, *map);
        allOSes.insert(osIds.begin(), osIds.end());
    }
    if (m_policy.IsCopy())
        return 0;
    // The download source must answer its server roots before anything is fetched from it.
    std::map<int, std::string> roots;
    if (const uint32_t status = generateSourceMapForDownload(allOSes, roots); status != 0)
        return status;
    for (const auto& [osId, root] : roots)
        m_event.DebugLvl(kFn, 8, "Server file root of OS [%d] is [%s]", osId, root.c_str());
    return 0;
}

uint32_t CSoftwareDownloadJob::PrepareContext() {
    static const char* const kFn = "PrepareContext";
    if (m_contextReady)
        return 0;
    std::string root;
    if (const uint32_t status = m_dataManager.GetSWCacheRoot(root); status != 0)
        return status;
    if (root.empty()) {
        m_event.Debug(kFn, "The software cache has no folder");
        return PATCH_STATUS_MISSING_SETTING;
    }
    static std::atomic<unsigned> jobs{0};
    std::string scratch;
    const std::string name =
        "SoftwareRetrieval-" + std::to_string(::getpid()) + "-" + std::to_string(jobs++);
    if (const uint32_t status =
            CPatchInstallCommon::CreateTempFolder(name, scratch, m_event.GetEvDebug(), true);
        status != 0) {
        m_event.Debug(kFn, "Cannot create the scratch folder [%s], error [0x%x]", name.c_str(),
                      status);
        return status;
    }
    m_foldersToDelete.push_back(scratch);
    m_localMediaRoot = root;

    m_context.event = &m_event;
    m_context.dataManager = &m_dataManager;
    m_context.job = &m_job;
    m_context.checkPool = &m_checkFilePool;
    m_context.getPool = &m_getFilePool;
    m_context.cacheRoot = root;
    m_context.sourceRoot = m_mediaAccess.GetMediaConfiguration().GetServerName();
    m_context.listsRoot = m_mediaAccess.GetHotfixConfiguration().GetServerName();
    if (m_context.listsRoot.empty() && !m_context.sourceRoot.empty())
        m_context.listsRoot = m_context.sourceRoot + "/" + kDefaultListsFolder;
    m_context.remoteTemplate = m_remoteFolderStructTemplate;
    m_context.localTemplate = m_localFolderStructTemplate;
    m_context.scratchFolder = scratch;
    m_contextReady = true;
    return 0;
}

uint32_t CSoftwareDownloadJob::createRetrievals(ePatchTypeSupported type,
                                                tSupportedMap& supported) {
    if (const uint32_t status = PrepareContext(); status != 0)
        return status;
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    for (const auto& [version, sides] : supported) {
        std::shared_ptr<CComponentRetrieval> retrieval;
        try {
            switch (type) {
                case ePatchTypePackages:
                    retrieval = std::make_shared<CPackageRetrieval>(version, sides, m_context);
                    break;
                case ePatchTypeCUPacks:
                    retrieval = std::make_shared<CCUPackRetrieval>(version, sides, m_context);
                    break;
                case ePatchTypeUpdates:
                    retrieval = std::make_shared<CUpdateRetrieval>(version, sides, m_context);
                    break;
                default:
                    m_event.Debug("createRetrievals", "Component type [%d] is not supported",
                                  static_cast<int>(type));
                    return PATCH_STATUS_UNSUPPORTED;
            }
        } catch (const std::bad_alloc&) {
            m_event.Debug("createRetrievals", "Failed to allocate memory");
            return PATCH_STATUS_OUT_OF_MEMORY;
        }
        if (const uint32_t status = retrieval->Open(); status != 0)
            return status;
        retrievals[version] = retrieval;
    }
    return 0;
}

uint32_t CSoftwareDownloadJob::getUnixApplianceFilesInfo(tQDApplainceFilesInfo&) {
    m_event.Debug("getUnixApplianceFilesInfo",
                  "getUnixApplianceFilesInfo is not available in this build");
    return PATCH_STATUS_UNSUPPORTED;
}

std::shared_ptr<CComponentRetrieval> CSoftwareDownloadJob::Retrieval(ePatchTypeSupported type,
                                                                     const FullVersion& version) {
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    const auto it = retrievals.find(version);
    return it == retrievals.end() ? nullptr
                                  : std::static_pointer_cast<CComponentRetrieval>(it->second);
}

}  // namespace nPatchDownload
