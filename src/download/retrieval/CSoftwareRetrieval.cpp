// The software retrieval's construction, initialisation, pools, counters and result logging.
#include "src/download/retrieval/CSoftwareRetrieval.h"

#include <queue>
#include <system_error>

#include "platform/msg/XMLSerializationSupport.h"
#include "platform/suite/media/IMediaAccess.h"
#include "platform/suite/media/NetworkTransferSettings.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/jobs/IPatchThreadPool.h"

namespace nPatchDownload {

// Only stores the references, so the objects behind them must outlive the retrieval; the
// destructor still logs to `event`. `status` is not written: whatever can fail is left to
// Initialize, whose result the caller has to check.
CSoftwareRetrieval::CSoftwareRetrieval(IPatchJobObject& job, IPatchEvent& event,
                                       IPatchDataManager& dataManager, CPolicyProvider& policy,
                                       IFilesDependencyBuilder& filesDependencyBuilder,
                                       IPatchThreadPool& checkFilePool,
                                       IPatchThreadPool& getFilePool, IMediaAccess& mediaAccess,
                                       int& /*status*/)
    : m_job(job),
      m_event(event),
      m_dataManager(dataManager),
      m_policy(policy),
      m_filesDependencyBuilder(filesDependencyBuilder),
      m_checkFilePool(checkFilePool),
      m_getFilePool(getFilePool),
      m_mediaAccess(mediaAccess) {}

CSoftwareRetrieval::~CSoftwareRetrieval() {
    static const char* const kFn = "~CSoftwareRetrieval";
    // The same reader may stand in more than one of the three maps, or under several sides of one.
    // Gathering the pointers in a set first makes sure that each is destroyed once: a reader found
    // in both m_mediaToRemove and m_failedApplianceSides gives one entry.
    std::set<QDInstallCommonUtils::IFolderStruct*> readers;
    for (const tSideFolderStructs* map :
         {&m_mediaToRemove, &m_mediaToKeep, &m_failedApplianceSides})
        for (const auto& [side, reader] : *map) readers.insert(reader);
    for (QDInstallCommonUtils::IFolderStruct* reader : readers) DestroyFolderStructReader(reader);
    // A folder that cannot be deleted is only logged, and the loop goes on with the next one.
    for (const std::string& folder : m_foldersToDelete) {
        m_event.Debug(kFn, "Deleting folder [%s]", folder.c_str());
        if (CPatchInstallCommon::DeleteDirectories(folder) != 0)
            m_event.Debug(kFn, "Cannot delete folder [%s]", folder.c_str());
        else
            m_event.DebugLvl(kFn, 8, "Successfully deleted folder [%s]", folder.c_str());
    }
}

// The order matters: the source is connected before anything else, the supported maps are filled
// before createRetrievals reads them, and the pools are initialised before the retrievals are
// created. The first step that fails ends the initialisation with its status, and what earlier
// steps set up is not undone here.
uint32_t CSoftwareRetrieval::Initialize() {
    static const char* const kFn = "Initialize";
    if (const uint32_t status = m_mediaAccess.Connect(); status != 0) {
        // The job error names the source that failed, the server for a copy job and the source
        // text for a download. The detail is built from the address of a string, so that string is
        // a named local which lives until SetSpecificError has returned. The caller still gets the
        // status of Connect itself.
        std::queue<tErrorDetails> details;
        if (m_policy.IsCopy()) {
            const std::string server = m_mediaAccess.GetMediaConfiguration().GetServerName();
            m_event.Debug(kFn, "Cannot reach the copy source [%s], error [0x%x]", server.c_str(),
                          status);
            details.emplace(tErrorDetails::ERROR_DESC_STRING, &server);
            m_event.SetSpecificError(retrieval::kCopySourceUnreachableJobError, QDJOBSTATUS_FAILED,
                                     &details);
        } else {
            const std::string source = m_mediaAccess.GetSourceText(0);
            m_event.Debug(kFn, "Cannot reach the download source [%s], error [0x%x]",
                          source.c_str(), status);
            details.emplace(tErrorDetails::ERROR_DESC_STRING, &source);
            m_event.SetSpecificError(retrieval::kDownloadSourceUnreachableJobError,
                                     QDJOBSTATUS_FAILED, &details);
        }
        return status;
    }
    // 0 means that no limit has been set yet; a limit set before Initialize is kept and the
    // settings are not read.
    if (m_maxUnlistedFileBytes == 0)
        m_maxUnlistedFileBytes = tNetworkTransferSettings::FromSettings().maxUnlistedFileBytes;
    // Local to the initialisation: the derived class keeps what it needs in its retrievals.
    tSupportedMap packages;
    tSupportedMap cuPacks;
    tSupportedMap updates;
    // All three maps have the same type, so the compiler would not notice swapped arguments: here
    // the updates come second and the CU packs third, unlike in the loop below.
    if (const uint32_t status = generateSupportedMaps(packages, updates, cuPacks); status != 0)
        return status;
    if (const uint32_t status = initializeTP(); status != 0)
        return status;
    // The pairs hold pointers because the elements of a braced list are const copies:
    // createRetrievals works on the maps themselves. Packages come first, then CU packs, then
    // updates, and a failure leaves the later types without retrievals.
    for (auto [type, supported] :
         {std::pair{ePatchTypePackages, &packages}, std::pair{ePatchTypeCUPacks, &cuPacks},
          std::pair{ePatchTypeUpdates, &updates}}) {
        if (const uint32_t status = createRetrievals(type, *supported); status != 0)
            return status;
    }
    UpdatePatches::RegisterSubsystem();
    return 0;
}

// Only the GetFile pool is given the media access; the CheckFile pool gets null. If the second
// pool fails, the first stays initialised.
uint32_t CSoftwareRetrieval::initializeTP() {
    static const char* const kFn = "initializeTP";
    tThreadPoolParams params;
    m_policy.GetCheckFileTPParams(params);
    if (const uint32_t status = m_checkFilePool.InitializeThreadPool(params, nullptr);
        status != 0) {
        m_event.Debug(kFn, "Failed to initialize CheckFile thread pool with error code [%d]",
                      static_cast<int>(status));
        return status;
    }
    // `params` can be reused because the policy's getter assigns the whole structure, leaving
    // nothing of the CheckFile values.
    m_policy.GetGetFileTPParams(params);
    if (const uint32_t status = m_getFilePool.InitializeThreadPool(params, &m_mediaAccess);
        status != 0) {
        m_event.Debug(kFn, "Failed to initialize GetFile thread pool with error code [%d]",
                      static_cast<int>(status));
        return status;
    }
    return 0;
}

// Locking a mutex may throw, and the exception is turned into a logged 0 here, so 0 can also mean
// that the count could not be read.
uint64_t CSoftwareRetrieval::GetNumFilesDownloaded() {
    try {
        std::lock_guard<std::mutex> lock(m_filesCountLock);
        return m_numFilesDownloaded;
    } catch (const std::system_error& e) {
        m_event.Debug("GetNumFilesDownloaded",
                      "Exception [%d:%s] caught when trying to acquire the lock for setting "
                      "downloaded files count",
                      e.code().value(), e.what());
        return 0;
    }
}

// The bytes have a mutex of their own, so a file count and a byte total read one after the other
// need not belong to the same moment. As with the file count, a failed lock gives 0.
uint64_t CSoftwareRetrieval::GetTotalBytesDownloaded() {
    try {
        std::lock_guard<std::mutex> lock(m_bytesCountLock);
        return m_totalBytesDownloaded;
    } catch (const std::system_error& e) {
        m_event.Debug("GetTotalBytesDownloaded",
                      "Exception [%d:%s] caught when trying to acquire the lock for getting "
                      "downloaded files count",
                      e.code().value(), e.what());
        return 0;
    }
}

// Resets the two counters and forgets the shared file names. It takes neither counter lock, so it
// must not run while other threads count files or bytes.
void CSoftwareRetrieval::resetAllFlags() {
    m_numFilesDownloaded = 0;
    m_totalBytesDownloaded = 0;
    m_sharedFileNames.clear();
}

// Unknown types give a text too, never null, so the result can go straight to a %s.
const char* CSoftwareRetrieval::getComponentsType(int32_t type) {
    switch (type) {
        case ePatchTypePackages:
            return "Packages";
        case ePatchTypeUpdates:
            return "Updates";
        case ePatchTypeCUPacks:
            return "CumulativeUpdatePacks";
        case ePatchTypeAppliancePatches:
            return "Appliance Patches";
        default:
            return "Unsupported";
    }
}

// Returns the member map itself, so changes by the caller last. Every type other than CU packs and
// updates, ePatchTypeAppliancePatches included, ends at the package map.
tRetrievalMap& CSoftwareRetrieval::getSupportedRetrievals(int32_t type) {
    switch (type) {
        case ePatchTypeCUPacks:
            return m_cuPackRetrievals;
        case ePatchTypeUpdates:
            return m_updateRetrievals;
        default:
            return m_packageRetrievals;
    }
}

void CSoftwareRetrieval::ShowResultInLogging(const tSideFolderStructs& packages,
                                             const tSideFolderStructs& cuPacks,
                                             const tSideFolderStructs& updates, bool add) {
    static const char* const kFn = "ShowResultInLogging";
    // Each side adds its version, a colon, the OS name and a comma, so the list ends with a comma,
    // and an empty map is logged as []. The readers are not touched.
    auto text = [](const tSideFolderStructs& sides) {
        std::string out;
        for (const auto& [side, reader] : sides) {
            out += side.version.formatted_str(FullVersion::eFormatSPAndUpdatePack) + ":" +
                   CPatchInstallCommon::GetUpdateOSNameFromID(side.osId, false) + ",";
        }
        return out;
    };
    const char* action = add ? "add" : "delete";
    m_event.Debug(kFn, "Packages to %s: [%s]", action, text(packages).c_str());
    m_event.Debug(kFn, "Maintenance Releases to %s: [%s]", action, text(cuPacks).c_str());
    m_event.Debug(kFn, "Updates to %s: [%s]", action, text(updates).c_str());
}

// Replaces the earlier selection instead of adding to it; an empty list clears it.
void CSoftwareRetrieval::setSelectedUADetails(const std::list<uint64_t>& clientIds, bool flag) {
    m_selectedUAs = clientIds;
    m_selectedUAFlag = flag;
}

}  // namespace nPatchDownload
