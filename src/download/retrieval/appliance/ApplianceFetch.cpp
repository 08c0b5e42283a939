// The appliance half of the fetch phase: the appliance patch files the check left pending,
// fetched into the local appliance folder through the verified, resumable fetch, with the
// job's download counters, the failed appliance operating systems and sides, and the commit of
// the Windows appliance configuration.
//
// Six things differ from a plain reading of the fetch:
//   - Every file is verified against the checksum its configuration lists before it replaces
//     anything in the cache (a configuration checksum is the standard CRC-32, decimal or "0x"
//     hexadecimal); a file listed without a readable checksum is refused and fails its OS.
//   - No transfer writes past the file's size: the size its list gives (the Unix remote caches
//     give one), else the size the source tells before the transfer (job/TransferBound.h). A file
//     whose size the source does not tell is not fetched and fails its OS, as one that arrives
//     longer does. A fetched file is flushed to the disk before it is counted.
//   - The phase's status is its first failure: a later file that arrives does not hide an
//     earlier one that did not.
//   - In a copy job the family's source folder is looked up, never inserted, and a listed path
//     is of the appliance folder only when it begins with "QDAppliance/" (with the slash).
//   - Every listed path must stay below the appliance root; one that would not fails its
//     appliance OS. A copy first skips, as it skips any path it cannot map to a family's
//     folder, the paths that name no file of the appliance folder.
//   - The numbers of a job error travel as decimal texts: the error outlives this function, so
//     it cannot point at its values.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/suite/media/IFolderStruct.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/IComponentsRetrieval.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/job/TransferBound.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

using UpdatePatches::BinaryV11;

namespace {

constexpr size_t kApplianceFolderPrefix = 12;  // "QDAppliance/"

void RaiseError(IPatchEvent& event, int id, QDJobStatus status,
                std::initializer_list<std::string> arguments) {
    std::queue<tErrorDetails> details;
    for (const std::string& argument : arguments)
        details.emplace(tErrorDetails::ERROR_DESC_STRING, &argument);
    event.SetSpecificError(id, status, &details);
}

}  // namespace

uint32_t CSoftwareRetrieval::getOSAppliancePatches(tApplianceFilesMap& appliance) {
    static const char* const kFn = "getOSAppliancePatches";
    const std::string root = applianceRootOfJob();
    uint32_t running = 0;  // the first failure of the phase
    for (auto& [side, info] : appliance) {
        for (auto& [list, entry] : info.files) {
            m_event.DebugLvl(kFn, 8, "Get files for appliance OS [%s]", list.c_str());
            for (const BinaryV11& file : entry.pendingFiles) {
                if (m_job.IsInterrupted()) {
                    m_event.Debug(kFn, "Job interrupted by Job Manager.");
                    m_event.SetSpecificError(retrieval::kInterruptedJobError, QDJOBSTATUS_KILLED,
                                             nullptr);
                    return PATCH_STATUS_INTERRUPTED;
                }
                const std::string listed = file.GetStringOr(BinaryV11::kPath);
                std::string source = appliance::Slashed(listed);
                // A copy takes each family from its own source folder: a path that does not name
                // a file of the appliance folder, or of a family without a folder, is no file of
                // the copy.
                std::string familyFolder;
                if (m_policy.IsCopy()) {
                    if (source.size() <= kApplianceFolderPrefix ||
                        source.compare(0, kApplianceFolderPrefix,
                                       std::string(appliance::kApplianceFolder) + "/") != 0) {
                        m_event.Debug(kFn, "Skipping unknown appliance file [%s], continuing",
                                      source.c_str());
                        continue;
                    }
                    const auto& sources = m_policy.RetrieveApplianceOSes();
                    const auto it =
                        sources.find(CPatchInstallCommon::GetQDApplianceOSTypeByName(list));
                    if (it == sources.end() || it->second.empty()) {
                        m_event.Debug(kFn,
                                      "File [%s] exists but source folder of [%s] is empty, "
                                      "continuing",
                                      source.substr(kApplianceFolderPrefix).c_str(), list.c_str());
                        continue;
                    }
                    familyFolder = it->second;
                }
                if (!appliance::IsConfinedRelativePath(listed)) {
                    m_event.Debug(kFn,
                                  "Refusing appliance file [%s]: it does not lie below the "
                                  "appliance root",
                                  listed.c_str());
                    addToFailedApplianceOS(list, entry);
                    if (running == 0)
                        running = PATCH_STATUS_INVALID_INPUT;
                    continue;
                }
                const std::string local = appliance::Slashed(root + "/" + listed);
                if (!familyFolder.empty())
                    source = familyFolder + "/" + source.substr(kApplianceFolderPrefix);

                // A file whose list gives no checksum cannot be checked: it is not fetched.
                const std::string listedChecksum = file.GetStringOr(BinaryV11::kChecksum);
                uint64_t checksum = 0;
                if (!appliance::ParseChecksum(listedChecksum, checksum)) {
                    m_event.Debug(kFn,
                                  "Refusing appliance file [%s] of [%s]: its checksum [%s] is no "
                                  "number, so the file cannot be checked",
                                  listed.c_str(), list.c_str(), listedChecksum.c_str());
                    addToFailedApplianceOS(list, entry);
                    if (running == 0)
                        running = PATCH_STATUS_FILE_ERROR;
                    continue;
                }
                uint64_t bound = 0;
                uint32_t fetched = retrieval::TransferBound(m_mediaAccess, source,
                                                            file.GetIntOr(BinaryV11::kSize, -1),
                                                            m_maxUnlistedFileBytes, m_event, bound);
                if (fetched == 0) {
                    retrieval::tFetchOutcome outcome;
                    fetched = retrieval::FetchVerified(
                        m_mediaAccess, source, appliance::Slashed(m_applianceRoot), local,
                        std::to_string(checksum), m_event, outcome, bound);
                }
                if (fetched != 0) {
                    m_event.Debug(kFn,
                                  "Failed to download appliance patch file [%s] to [%s] for "
                                  "appliance OS [%s]",
                                  source.c_str(), local.c_str(), list.c_str());
                    addToFailedApplianceOS(list, entry);
                    if (m_policy.IsCopy() && fetched == PATCH_STATUS_DISK_FULL) {
                        uint64_t freeKB = 0;
                        CPatchInstallCommon::GetFreeDiskSpaces(root, freeKB);
                        RaiseError(m_event, retrieval::kNoSpaceJobError, QDJOBSTATUS_FAILED,
                                   {local, std::to_string(CPatchInstallCommon::GetFileSize(source)),
                                    std::to_string(freeKB)});
                    } else if (!m_event.IsSpecificErrorSet()) {
                        RaiseError(m_event, retrieval::kFileNotFetchedJobError,
                                   QDJOBSTATUS_COMPLETED_WITH_ERRORS, {source, local});
                    }
                    if (running == 0)
                        running = fetched;
                    continue;
                }

                uint64_t freeKB = 0;
                if (const uint32_t status = CPatchInstallCommon::GetFreeDiskSpaces(root, freeKB);
                    status != 0)
                    return status;
                const uint64_t size = CPatchInstallCommon::GetFileSize(local);
                m_event.DebugLvl(kFn, 8, "Current file [%s] size is [%llu]", local.c_str(),
                                 static_cast<unsigned long long>(size >> 10));
                const uint64_t requiredKB = (size >> 10) * 4;
                if (freeKB < requiredKB) {
                    m_event.Debug(kFn,
                                  "Not enough space left: required [%llu]KB but only [%llu]KB "
                                  "left. Delete the file [%s]",
                                  static_cast<unsigned long long>(requiredKB),
                                  static_cast<unsigned long long>(freeKB), local.c_str());
                    if (::unlink(local.c_str()) != 0)
                        m_event.Debug(kFn, "Cannot delete file [%s] with error [%d:%s]",
                                      local.c_str(), errno, std::strerror(errno));
                    addToFailedApplianceOS(list, entry);
                    RaiseError(m_event, retrieval::kNoSpaceJobError, QDJOBSTATUS_FAILED,
                               {local, std::to_string(requiredKB), std::to_string(freeKB)});
                    return PATCH_STATUS_NOT_ENOUGH_SPACE;
                }
                m_event.Debug(kFn, "Successfully downloaded appliance patch file [%s]",
                              source.c_str());
                try {
                    std::lock_guard<std::mutex> lock(m_filesCountLock);
                    ++m_numFilesDownloaded;
                } catch (const std::system_error& e) {
                    m_event.Debug(kFn,
                                  "Exception [%d:%s] caught when trying to acquire the lock for "
                                  "setting downloaded files count",
                                  e.code().value(), e.what());
                    return PATCH_STATUS_FETCH_INCOMPLETE;
                }
                try {
                    std::lock_guard<std::mutex> lock(m_bytesCountLock);
                    m_totalBytesDownloaded += size;
                } catch (const std::system_error& e) {
                    m_event.Debug(kFn,
                                  "Exception [%d:%s] caught when trying to acquire the lock for "
                                  "getting downloaded files count",
                                  e.code().value(), e.what());
                    return PATCH_STATUS_FETCH_INCOMPLETE;
                }
                entry.retrievedFiles.push_back(file);
            }
        }
    }
    return running;
}

void CSoftwareRetrieval::addToFailedApplianceOS(const std::string& name,
                                                const tRetrievalEntry& entry) {
    static const char* const kFn = "addToFailedApplianceOS";
    if (m_namedEntries.count(name) != 0) {
        m_event.DebugLvl(kFn, 2, "Appliance OS [%s] already in failed list, skipping it",
                         name.c_str());
        return;
    }
    m_event.Debug(kFn, "Add appliance OS [%s] to failed list", name.c_str());
    m_namedEntries.emplace(name, entry);
}

void CSoftwareRetrieval::addToFailedAppliance(const tRetrievalSide& side) {
    static const char* const kFn = "addToFailedAppliance";
    if (m_failedApplianceSides.count(side) != 0) {
        m_event.DebugLvl(kFn, 2, "Appliance OS Id [%d] already in failed list, skipping it",
                         side.osId);
        return;
    }
    tFolderStructParam params;
    IComponentsRetrieval::fillInFolderStructParams(
        params, m_policy.GetCandidateVersion(), m_localFolderStructTemplate,
        m_mediaAccess.GetMediaConfiguration().GetLocalCache(), "/");
    QDInstallCommonUtils::IFolderStruct* reader = nullptr;
    const uint32_t made =
        IComponentsRetrieval::ConstructFolderStructObjects(params, reader, m_event);
    if (made != 0 || reader == nullptr) {
        m_event.Debug(kFn, "Failed to create folder struct object with error code [%d]",
                      static_cast<int>(made));
        DestroyFolderStructReader(reader);
        return;
    }
    m_event.Debug(
        kFn, "Add Side [%s:%s] to appliance failed list",
        side.version.formatted_str(FullVersion::eFormatFolderName).c_str(),
        CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(side.osId), false));
    m_failedApplianceSides[side] = reader;
}

uint32_t CSoftwareRetrieval::CommitAppliancePatches() {
    return m_dataManager.DoAppliancePatchCommit(m_applianceConfigFile);
}

int CSoftwareRetrieval::getApplianceOSIdByName(const std::string& name) {
    return ::strcasecmp(name.c_str(), "rhel-7.3") == 0 ? appliance::kUnixApplianceOSId : 0;
}

}  // namespace nPatchDownload
