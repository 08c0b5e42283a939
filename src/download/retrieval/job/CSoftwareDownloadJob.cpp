/*
 * Prepares a download or copy job: it spreads the request over the three component types, makes
 * one opened retrieval per type and version, and gathers the Unix appliance files when they are
 * part of the job. The retrievals work from one context, which PrepareContext fills on first need,
 * whether the retrievals or the appliance files ask for it first. The appliance part fetches its
 * configuration before anything else, because that decides whether the patch files come from the
 * configuration itself or from the remote caches. Steps hand back a status, 0 for success, and a
 * failing step ends its caller with the same status.
 */
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/version/SPVersion.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/datamanager/loadXMLFromFile.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/appliance/UnixApplianceCaches.h"
#include "src/download/retrieval/job/CCUPackRetrieval.h"
#include "src/download/retrieval/job/CPackageRetrieval.h"
#include "src/download/retrieval/job/CUpdateRetrieval.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

// The folder that holds the service packs of the cache, <cache>/QDMedia/<release>: the parent
// of a service pack's folder in the cache's layout, as the old media are queued from it.
std::string MediaRootOf(const std::string& cacheRoot, IPatchEvent& event) {
    QDInstallCommonUtils::IFolderStruct* made = nullptr;
    if (!CPatchInstallCommon::constructFSObject(FullVersion(_SPVersion(0)), made, cacheRoot,
                                                event.GetEvDebug()) ||
        made == nullptr)
        return std::string();
    // The reader arrives as a raw pointer and is given back through DestroyFolderStructReader, its
    // own release function, however this function is left.
    std::unique_ptr<QDInstallCommonUtils::IFolderStruct,
                    void (*)(QDInstallCommonUtils::IFolderStruct*)>
        reader(made, DestroyFolderStructReader);
    const std::string folder = reader->GetFolderPath(
        platform::layout::kServicePackFolder, std::string(), FullVersion(_SPVersion(0)), false);
    // Cutting at the last slash gives the parent: a folder "/c/QDMedia/R/SP" yields
    // "/c/QDMedia/R". A path with no slash yields an empty string, the same answer as when no
    // reader could be made.
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

}  // namespace

CSoftwareDownloadJob::CSoftwareDownloadJob(IPatchJobObject& job, IPatchEvent& event,
                                           IPatchDataManager& dataManager, CPolicyProvider& policy,
                                           IFilesDependencyBuilder& filesDependencyBuilder,
                                           IPatchThreadPool& checkFilePool,
                                           IPatchThreadPool& getFilePool, IMediaAccess& mediaAccess,
                                           tSoftwareJobRequest request, int& status)
    : CSoftwareRetrieval(job, event, dataManager, policy, filesDependencyBuilder, checkFilePool,
                         getFilePool, mediaAccess, status),
      m_request(std::move(request)) {
    // PrepareContext hands both templates to the context, so they must be in place before the
    // first retrieval is made.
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
        // The three maps get the same operating systems for a version; the request does not tell
        // component types apart.
        for (tSupportedMap* map : {&packages, &updates, &cuPacks})
            generateSupportedMap(version, {}, osIds, *map);
        // Collected as a set so that an operating system named by several versions is asked for
        // once: {1, 2} for one version and {2, 3} for another give {1, 2, 3}.
        allOSes.insert(osIds.begin(), osIds.end());
    }
    // The maps are already filled here, so a copy job leaves with its full result and just skips
    // the question to the download server.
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
    // The flag is set as the last step, so a call that failed is tried again from the start by the
    // next caller. Once it is set, later calls change nothing and the retrievals keep sharing one
    // scratch folder.
    if (m_contextReady)
        return 0;
    std::string root;
    if (const uint32_t status = m_dataManager.GetSWCacheRoot(root); status != 0)
        return status;
    if (root.empty()) {
        m_event.Debug(kFn, "The software cache has no folder");
        return PATCH_STATUS_MISSING_SETTING;
    }
    // The process id keeps the folder names of concurrent processes apart, and the counter those
    // of jobs within one process: process 4711 makes "SoftwareRetrieval-4711-0", then
    // "SoftwareRetrieval-4711-1". The counter is atomic because jobs may be set up on different
    // threads.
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
    // Queued for deletion as soon as it exists. No later step of this function returns a failure,
    // so a repeated call cannot leave a second scratch folder behind.
    m_foldersToDelete.push_back(scratch);
    // May be empty when the layout cannot be read; that does not fail the preparation.
    m_localMediaRoot = MediaRootOf(root, m_event);
    if (m_appliance)
        m_applianceRoot = root;

    m_context.event = &m_event;
    m_context.dataManager = &m_dataManager;
    m_context.job = &m_job;
    m_context.checkPool = &m_checkFilePool;
    m_context.getPool = &m_getFilePool;
    m_context.cacheRoot = root;
    // Each retrieval takes the context by value. These two members are shared pointers, so the
    // copies still refer to one set of folders to flush and one map of marked sides, which the job
    // reads when it closes.
    m_context.foldersToFlush = std::make_shared<retrieval::CFoldersToFlush>(root);
    m_context.markedSides = std::make_shared<std::map<tRetrievalSide, std::string>>();
    m_context.sourceRoot = m_mediaAccess.GetMediaConfiguration().GetServerName();
    m_context.listsRoot = m_mediaAccess.GetHotfixConfiguration().GetServerName();
    // With no hotfix source, a download source "/src" gives "/src/DownloadLists". When both are
    // empty the root stays empty, and the hotfix retrieval reports the missing setting once it
    // lists its files.
    if (m_context.listsRoot.empty() && !m_context.sourceRoot.empty())
        m_context.listsRoot = m_context.sourceRoot + "/" + kDefaultListsFolder;
    m_context.remoteTemplate = m_remoteFolderStructTemplate;
    m_context.localTemplate = m_localFolderStructTemplate;
    m_context.scratchFolder = scratch;
    m_context.maxListBytes = m_maxListBytes;
    m_context.maxUnlistedFileBytes = m_maxUnlistedFileBytes;
    m_contextReady = true;
    return 0;
}

uint32_t CSoftwareDownloadJob::createRetrievals(ePatchTypeSupported type,
                                                tSupportedMap& supported) {
    // Must come before the loop, since the constructors below copy the context as it stands at
    // that moment.
    if (const uint32_t status = PrepareContext(); status != 0)
        return status;
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    for (const auto& [version, sides] : supported) {
        std::shared_ptr<CComponentRetrieval> retrieval;
        // Running out of memory becomes a status like the other failures, so callers need not
        // expect this exception from making a retrieval.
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
        // A retrieval enters the map after it has opened, so one that fails here is not stored.
        // Those of earlier versions in the loop remain in the map although the call as a whole
        // fails.
        if (const uint32_t status = retrieval->Open(); status != 0)
            return status;
        retrievals[version] = retrieval;
    }
    return 0;
}

uint32_t CSoftwareDownloadJob::getUnixApplianceFilesInfo(tQDApplainceFilesInfo& files) {
    static const char* const kFn = "getUnixApplianceFilesInfo";
    // Without EnableAppliancePatches this is a success that leaves `files` as it was and touches
    // neither the cache nor the source.
    if (!m_appliance)
        return 0;
    if (const uint32_t status = PrepareContext(); status != 0)
        return status;
    bool newForm = false;
    if (const uint32_t status = DownloadUnixApplianceConfigFiles(newForm); status != 0)
        return status;
    const std::string folder = m_applianceRoot + "/" + appliance::kApplianceFolder;
    // Results are gathered apart and moved to `files` at the very end, so a failure midway leaves
    // the caller's list unchanged.
    tQDApplainceFilesInfo listed;
    if (newForm) {
        // The remote caches name their repository data and patch files (the platform
        // description they read arrived above).
        if (const uint32_t status = listUnixFilesOfRemoteCaches(listed); status != 0)
            return status;
    } else {
        UpdatePatches::UnixQDApplianceOSPatches config;
        const std::string file = folder + "/" + appliance::kUnixConfigName;
        if (!loadXMLFromFile(file, config, m_event)) {
            m_event.Debug(kFn, "Failed to load appliance config file [%s]", file.c_str());
            return PATCH_STATUS_FILE_ERROR;
        }
        std::vector<UpdatePatches::QDApplianceUnixOSInfo> oses;
        config.GetObjectList(UpdatePatches::UnixQDApplianceOSPatches::kUnixOSList, oses);
        for (const auto& os : oses) {
            const std::string name = os.GetStringOr(UpdatePatches::QDApplianceUnixOSInfo::kOSName);
            std::vector<UpdatePatches::BinaryV11> patches;
            os.GetObjectList(UpdatePatches::QDApplianceUnixOSInfo::kFiles, patches);
            // The name is the key in the result, so an entry without one cannot be filed, and one
            // without patches would add an empty record.
            if (name.empty() || patches.empty())
                continue;
            for (UpdatePatches::BinaryV11& patch : patches) {
                const std::string path = patch.GetStringOr(UpdatePatches::BinaryV11::kPath);
                // The paths become files of the cache: a configuration that names one outside
                // the appliance folder is refused whole.
                if (!appliance::IsConfinedRelativePath(path)) {
                    m_event.Debug(kFn,
                                  "Refusing appliance config file [%s]: patch file path [%s] does "
                                  "not lie below the appliance folder",
                                  file.c_str(), path.c_str());
                    return PATCH_STATUS_FILE_ERROR;
                }
                // The path was tested as the configuration gave it; now it is made relative to the
                // cache root, with the appliance folder in front. The change is made to this
                // loop's own copy, which is then filed.
                patch.SetString(UpdatePatches::BinaryV11::kPath,
                                std::string(appliance::kApplianceFolder) + "/" + path);
                // Appending means that two configuration entries with the same OS name end up with
                // their patches joined under one key.
                listed.files[name].retrievedFiles.push_back(patch);
            }
        }
        // In this form the repository data is a single archive at a fixed path. The patch files
        // are handed out only if it could be fetched.
        const std::set<std::string> repodata = {std::string(appliance::kApplianceFolder) + "/" +
                                                appliance::kUnixFolder + "/repodata.tar"};
        if (const uint32_t status = downloadAllRepodataFiles(repodata); status != 0)
            return status;
    }
    // An entry already in `files` under the same name is replaced, and other names stay.
    for (auto& [name, entry] : listed.files) files.files[name] = std::move(entry);
    return 0;
}

uint32_t CSoftwareDownloadJob::listUnixFilesOfRemoteCaches(tQDApplainceFilesInfo& listed) {
    static const char* const kFn = "getUnixApplianceFilesInfo";
    const UnixApplianceCachesFactory factory = GetUnixApplianceCachesFactory();
    // A process without a factory is treated like a factory that returns nothing: both end as
    // unsupported.
    const std::unique_ptr<IUnixApplianceCaches> caches = factory != nullptr ? factory() : nullptr;
    if (caches == nullptr) {
        m_event.Debug(kFn,
                      "The Unix appliance patch files of feature release 23 and above are named "
                      "by the remote caches, which this process cannot ask");
        return PATCH_STATUS_UNSUPPORTED;
    }
    // A step that fails without naming a cache asked none (the central server's own facts or
    // the list of remote caches could not be read): nothing of the Unix side is known.
    const auto failedWhole = [&](bool served, size_t namedBefore, const char* step) {
        // Growth of the list tells a partial failure from a total one. With 2 names before and 3
        // after, a step that returned false still counts as usable; with 2 before and 2 after it
        // fails the listing.
        if (served || m_cachesNotServed.size() > namedBefore)
            return false;
        m_event.Debug(kFn, "The Unix remote caches could not be asked for %s", step);
        return true;
    };
    std::set<std::string> repodata;
    // The size is taken in a statement of its own because the call below may add names, and the
    // order in which function arguments are evaluated is not fixed.
    size_t named = m_cachesNotServed.size();
    if (failedWhole(caches->RepoDataFilesRequired(m_policy.GetCandidateVersion(), repodata,
                                                  m_cachesNotServed),
                    named, "their repository data"))
        return PATCH_STATUS_FAILED;
    // The remote caches are handed the repository data from the central cache: it is fetched
    // before they are asked for their patch files.
    if (const uint32_t status = downloadAllRepodataFiles(repodata); status != 0)
        return status;
    // Taken anew, or names added by the first step would make a total failure of the second look
    // partial.
    named = m_cachesNotServed.size();
    if (failedWhole(caches->OSPatchFilesRequired(listed, m_cachesNotServed), named,
                    "their Unix appliance patch files"))
        return PATCH_STATUS_FAILED;
    // Caches that could not be asked do not fail the job: they are logged, stay available through
    // CachesNotServed, and the status is still 0.
    for (const std::string& name : m_cachesNotServed)
        m_event.Debug(kFn, "Remote cache [%s] could not be asked for its Unix appliance files",
                      name.c_str());
    return 0;
}

std::shared_ptr<CComponentRetrieval> CSoftwareDownloadJob::Retrieval(ePatchTypeSupported type,
                                                                     const FullVersion& version) {
    tRetrievalMap& retrievals = getSupportedRetrievals(type);
    const auto it = retrievals.find(version);
    // The cast is not checked at run time. It relies on createRetrievals, which stores
    // CComponentRetrieval objects in these maps.
    return it == retrievals.end() ? nullptr
                                  : std::static_pointer_cast<CComponentRetrieval>(it->second);
}

}  // namespace nPatchDownload
