// A remote cache's result of fetching its updates from the content delivery network: the sides
// of one service pack that arrived become content records of the cache, the failed ones lose
// theirs, the appliance operating systems are marked valid or invalid, and the write locks that
// were taken on the sides that arrived are released.
//
// The result is also kept for the poller of its job (AkamaiDownloadStatus.h, answered by
// handleAkamaiDownloadReq).
//
// Only a registered remote cache may report, only its own result, and only for a job that handed
// it to the content delivery network (its sync status in that job says so): any other report is
// refused with the reason before anything is recorded, and so is one whose counts are negative or
// would overflow what is kept for the job, one that lists more sides than there are operating
// systems, or one for which no room is left among the kept reports. Write-lock folders are shared
// with lock holders in other processes: only the locks of this process and stale ones are
// released, and a folder goes only when no lock of a running job is left in it.
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/log/LogIds.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "src/db/procedures/agents/PatchGetUAStatus.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/locks/SwCacheLockFolder.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/AkamaiDownloadStatus.h"

namespace {

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::handleAkamaiDownloadResp";
constexpr int kLastOsId = 34;
constexpr int kApplianceValid = 1;
constexpr int kApplianceInvalid = 4;
// The result code a report is kept with when this server could not record it in full.
constexpr int kRecordingFailed = 1;
// The flag of a remote cache's sync status in a job that handed it to the content delivery
// network.
constexpr int kContentDeliveryFlag = 2;

// The appliance list of a field, when it is set and holds at least one system.
std::optional<UpdatePatches::QDApplianceOSInfoList> ApplianceList(const CNMessageBase& request,
                                                                  int position) {
    if (!request.isSet(position))
        return std::nullopt;
    const CNMessageBase* list = request.GetObject(position);
    if (list == nullptr)
        return std::nullopt;
    const auto* items = list->GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    if (items == nullptr || items->empty())
        return std::nullopt;
    UpdatePatches::QDApplianceOSInfoList copy;
    if (!copy.Assign(*list))
        return std::nullopt;
    return copy;
}

// Whether a version field is set and above 0.
bool Positive(const CNMessageBase& version, int position) {
    return version.isSet(position) && version.GetIntOr(position, 0) > 0;
}

// Releases this process's and the stale write locks of a side's folder; the folder goes when no
// lock of a running job is left in it. A folder that does not exist is passed over.
void ReleaseWriteLocks(EvDebug& log, long job, const std::string& folder) {
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0)
        return;
    int standing = 0;
    if (!releaseOwnAndStaleLocks(folder, standing)) {
        log.DebugLvl(kFunction, 1, job, "Unable to delete Write lock directory [%s]",
                     folder.c_str());
        return;
    }
    if (standing > 0) {
        log.DebugLvl(kFunction, 1, job,
                     "Write lock directory [%s] still holds %d lock(s) of running jobs; they stay",
                     folder.c_str(), standing);
        return;
    }
    if (DeleteDir(folder))
        log.DebugLvl(kFunction, 1, job, "Deleted Write lock directory [%s]", folder.c_str());
    else
        log.DebugLvl(kFunction, 1, job, "Unable to delete Write lock directory [%s]",
                     folder.c_str());
}

// The job the report names; none when it names none or one no job can have.
std::optional<long long> ReportedJob(const CNMessageBase& request) {
    uint64_t job = 0;
    if (!request.GetUInt64(UpdatePatches::AkamaiDownloadResp::kJobId, job) || job == 0 ||
        job > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<long long>(job);
}

// Why the client may not report a download for the job: empty when it holds a remote cache and
// the job handed that cache to the content delivery network (its sync status in the job carries
// the content-delivery flag, written before the download request was sent).
std::string SenderRefusal(int uaClientId, const std::string& name, long long jobId) {
    int agentRow = 0;
    if (!GetUpdateAgentRowIdOfClient(uaClientId, agentRow))
        return "Client [" + std::to_string(uaClientId) + "] [" + name +
               "] holds no remote cache; its download result was not recorded";
    PatchGetUAStatus statement(nullptr);
    statement.setValues(static_cast<int>(jobId), uaClientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    const PatchGetUAStatus_t* row =
        rc == platform::db::DB_SUCCESS ? statement.getDataPtr() : nullptr;
    if (rc != platform::db::DB_SUCCESS && rc != platform::db::DB_NODATA)
        return "Cannot read the sync status of client [" + std::to_string(uaClientId) +
               "] in job [" + std::to_string(jobId) + "]: " + statement.getErrorStr(rc) +
               "; its download result was not recorded";
    if (row == nullptr || row->oFlag != kContentDeliveryFlag)
        return "Job [" + std::to_string(jobId) + "] did not hand client [" +
               std::to_string(uaClientId) + "] [" + name +
               "] to the content delivery network; its download result was not recorded";
    return "";
}

// What of a report the poller of its job sees: the counts and the result code it gives.
UpdatePatches::AkamaiDownloadResp CountsAndResult(const CNMessageBase& request) {
    using Report = UpdatePatches::AkamaiDownloadResp;
    Report kept;
    for (int position : {Report::kFilesToDownload, Report::kFilesDownloaded, Report::kResultCode})
        if (request.isSet(position))
            kept.SetInt(position, request.GetIntOr(position, 0));
    return kept;
}

// The counts and result of the report as the poller of its job is to see them: a report this
// handler could not record in full is kept as a failure, and a failure kept for the cache in the
// job is not turned into a success by a later report, so the cache is recorded as synced only
// when every report of its download was recorded here.
UpdatePatches::AkamaiDownloadResp ForPoller(EvDebug& log, long job, const CNMessageBase& request,
                                            long long jobId, int uaClientId, bool recordingFailed) {
    using Report = UpdatePatches::AkamaiDownloadResp;
    Report kept = CountsAndResult(request);
    const bool ended = kept.isSet(Report::kResultCode);
    int keptFailure = 0;
    Report earlier;
    if (!recordingFailed && ended && kept.GetIntOr(Report::kResultCode, 0) == 0 &&
        FindAkamaiDownloadStatus(jobId, uaClientId, earlier))
        keptFailure = static_cast<int>(earlier.GetIntOr(Report::kResultCode, 0));
    if (recordingFailed) {
        kept.SetInt(Report::kResultCode, kRecordingFailed);
        log.DebugLvl(kFunction, 1, job,
                     "The download result of client [%d] for job [%lld] was not recorded in full; "
                     "it is kept as failed",
                     uaClientId, jobId);
    } else if (keptFailure != 0) {
        kept.SetInt(Report::kResultCode, keptFailure);
        log.DebugLvl(kFunction, 1, job,
                     "Client [%d] reported success for job [%lld] after a failure [%d]; the "
                     "failure stands",
                     uaClientId, jobId, keptFailure);
    }
    return kept;
}

}  // namespace

bool CQDPatchesUpdateDBServer::handleAkamaiDownloadResp() {
    using Request = UpdatePatches::AkamaiDownloadResp;
    using Reply = UpdatePatches::GenericResponse;
    const long job = static_cast<long>(m_jobId);
    Reply reply;
    reply.SetInt(Reply::kErrorCode, 0);
    auto fail = [&reply](const char* text) {
        if (reply.GetIntOr(Reply::kErrorCode, 0) == 0) {
            reply.SetInt(Reply::kErrorCode, 1);
            reply.SetString(Reply::kErrorStr, text);
        }
    };
    auto send = [&]() {
        return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
    };

    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != Request::Definition().tag ||
        !m_xmlRequest->isSet(Request::kUAClientId)) {
        fail("ClientId is empty, Failed to update UA Side Status");
        return send();
    }
    const CNMessageBase& request = *m_xmlRequest;
    const int uaClientId = static_cast<int>(request.GetIntOr(Request::kUAClientId, 0));

    // A remote cache reports its own downloads only.
    const upd::requests::SessionClient peer = upd::requests::GetSessionClient(m_network);
    if (m_network != nullptr && (uaClientId <= 0 || uaClientId != peer.clientId)) {
        m_log.DebugLvl(kFunction, 0, job,
                       "The download result names client [%d] but the session belongs to client "
                       "[%d] [%s]; nothing was recorded",
                       uaClientId, peer.clientId, peer.name.c_str());
        fail(
            "The download result does not name the client of this session; nothing was "
            "recorded");
        return send();
    }

    EvDebug log;
    if (log.initialize(nullptr, platform::log::kUpdateServerLogId, 0, false, "") != 0) {
        fail("Failed to initialize AutoInstallServer log");
        return send();
    }

    std::string cacheName;
    QDClient(uaClientId).getName(cacheName);
    // Only a remote cache's report for a job that handed it to the content delivery network is
    // recorded, and only one the poller's kept counts can take: the rest is refused before
    // anything is written.
    auto refuse = [&](const std::string& reason) {
        log.DebugLvl(kFunction, 0, job, "%s", reason.c_str());
        fail(reason.c_str());
        return send();
    };
    const std::optional<long long> jobId = ReportedJob(request);
    if (!jobId)
        return refuse("The download result of client [" + std::to_string(uaClientId) +
                      "] names no job; nothing was recorded");
    if (const std::string refusal = SenderRefusal(uaClientId, cacheName, *jobId); !refusal.empty())
        return refuse(refusal);

    // The sides of the service pack.
    const CNMessageBase* sides =
        request.isSet(Request::kReleaseSides) ? request.GetObject(Request::kReleaseSides) : nullptr;
    const CNMessageBase* spMessage = nullptr;
    const std::vector<CNMessageBase>* osConfigs = nullptr;
    if (sides != nullptr && sides->isSet(UpdatePatches::AkamaiReleaseSides::kSPVersion)) {
        spMessage = sides->GetObject(UpdatePatches::AkamaiReleaseSides::kSPVersion);
        osConfigs = sides->GetObjectList(UpdatePatches::AkamaiReleaseSides::kOSConfigs);
    }
    // One service pack has a side per operating system at most: a longer list can only repeat
    // sides or name systems that do not exist.
    if (osConfigs != nullptr && osConfigs->size() > static_cast<std::size_t>(kLastOsId) + 1)
        return refuse("The download result of client [" + std::to_string(uaClientId) + "] lists [" +
                      std::to_string(osConfigs->size()) +
                      "] sides of one service pack, more than there are operating systems; "
                      "nothing was recorded");
    std::string why;
    if (!CanSetAkamaiDownloadStatus(*jobId, uaClientId, CountsAndResult(request), why))
        return refuse("The download result of client [" + std::to_string(uaClientId) +
                      "] for job [" + std::to_string(*jobId) + "] cannot be kept: " + why +
                      "; nothing was recorded");

    std::vector<std::string> lockFolders;
    // The write-lock folder of the cache's version (and OS); empty when it cannot be named.
    auto writeLockFolder = [&](const _SPVersion& version, int osId) {
        const FullVersion full(version);
        std::string folder, root;
        if (!upd::shared::BuildLockFolder(log, cacheName, &full, osId, folder, root))
            return std::string();
        return folder + "/WriteLocks";
    };

    using SP = UpdatePatches::SPVersion;
    if (spMessage != nullptr && osConfigs != nullptr && !osConfigs->empty() &&
        Positive(*spMessage, SP::kSPNumber) && Positive(*spMessage, SP::kTransactionId) &&
        Positive(*spMessage, SP::kRelId) && Positive(*spMessage, SP::kRevisionId)) {
        const SP spVersion(*spMessage);
        _SPVersion version(spVersion);
        if (!spMessage->isSet(SP::kSPMinor))
            version.setMinorNum(0);
        const std::string versionText = version.ToFullStr(true);
        UpdatePatches::FilesForRel arrived;
        bool anyArrived = false;
        for (const CNMessageBase& config : *osConfigs) {
            using OS = UpdatePatches::OSConfig;
            if (!config.isSet(OS::kOsId) || !config.isSet(OS::kFailed))
                continue;
            const int osId = static_cast<int>(config.GetIntOr(OS::kOsId, -1));
            if (osId < 0 || osId > kLastOsId) {
                // No operating system has that id: the side names nothing to record or unlock.
                log.DebugLvl(kFunction, 0, job,
                             "Side [%s:%d] UA for client Id[%d] names an unknown operating "
                             "system; skipped",
                             versionText.c_str(), osId, uaClientId);
                fail("Unknown operating system id in UA side status");
                continue;
            }
            if (config.GetIntOr(OS::kFailed, 0) != 0) {
                log.DebugLvl(kFunction, 1, job, "Side [%s:%d] UA for client Id[%d] Failed to sync.",
                             versionText.c_str(), osId, uaClientId);
                if (!DeleteMultiCacheInfo(uaClientId, version, osId)) {
                    log.DebugLvl(kFunction, 1, job,
                                 "Failed to clear PatchMultiCache entry  for cache [Client_ID=%d] "
                                 "Side [%s:%d]",
                                 uaClientId, versionText.c_str(), osId);
                    fail("Failed to clear PatchMultiCache entry");
                }
                continue;
            }
            log.DebugLvl(kFunction, 1, job,
                         "Side [%s:%d] UA for client Id[%d] is Successfully synced.",
                         versionText.c_str(), osId, uaClientId);
            UpdatePatches::FilesForOS files;
            files.SetInt(UpdatePatches::FilesForOS::kOsId, osId);
            arrived.AppendObject(UpdatePatches::FilesForRel::kFilesForOS, files);
            anyArrived = true;
            const std::string folder = writeLockFolder(version, osId);
            if (!folder.empty())
                lockFolders.push_back(folder);
        }
        if (anyArrived) {
            arrived.SetInt(UpdatePatches::FilesForRel::kRelId,
                           static_cast<int>(spMessage->GetIntOr(SP::kRelId, 0)));
            arrived.SetObject(UpdatePatches::FilesForRel::kSPVersion, *spMessage);
            std::list<UpdatePatches::FilesForRel> records{arrived};
            if (!SetMultiCacheInfoForUANew(uaClientId, &records)) {
                log.DebugLvl(kFunction, 1, job,
                             "Failed to populate PatchMultiCache table for clientId [%d]",
                             uaClientId);
                fail("Failed to populate PatchMultiCache table");
            }
        }
    }

    // Appliance systems that failed, then those that succeeded.
    const auto failedSystems = ApplianceList(request, Request::kFailedApplianceOSes);
    if (failedSystems) {
        if (!QDUpdateAgent::SetPatchApplianceOSValidity(uaClientId, kApplianceInvalid,
                                                        *failedSystems)) {
            log.DebugLvl(kFunction, 1, job,
                         "Failed to invalidate PatchApplianceOS entries for clientId [%d]",
                         uaClientId);
            fail("Failed to update the appliance OS status of the UA");
        } else {
            log.DebugLvl(kFunction, 1, job,
                         "Successfully set PatchApplianceOS entries for clientId [%d]", uaClientId);
        }
    }
    const auto succeededSystems = ApplianceList(request, Request::kSucceededApplianceOSes);
    if (succeededSystems) {
        if (!QDUpdateAgent::SetPatchApplianceOSValidity(uaClientId, kApplianceValid,
                                                        *succeededSystems)) {
            log.DebugLvl(kFunction, 1, job,
                         "Failed to set PatchApplianceOS entries for clientId [%d]", uaClientId);
            fail("Failed to update the appliance OS status of the UA");
        } else {
            log.DebugLvl(kFunction, 1, job,
                         "Successfully set PatchApplianceOS entries for clientId [%d]", uaClientId);
        }
        if (!failedSystems) {
            const std::string folder = writeLockFolder(_SPVersion(-1, 0, 0, 0), 0);
            if (!folder.empty())
                lockFolders.push_back(folder);
        }
    }

    for (const std::string& folder : lockFolders) ReleaseWriteLocks(log, job, folder);
    const UpdatePatches::AkamaiDownloadResp kept =
        ForPoller(log, job, request, *jobId, uaClientId, reply.GetIntOr(Reply::kErrorCode, 0) != 0);
    if (!SetAkamaiDownloadStatus(*jobId, uaClientId, kept, why)) {
        log.DebugLvl(kFunction, 0, job,
                     "The download result of client [%d] for job [%lld] was recorded but is not "
                     "kept for the job's poller: %s",
                     uaClientId, *jobId, why.c_str());
        fail(("The download result was recorded but not kept for the job: " + why).c_str());
    } else {
        const std::string result = kept.isSet(Request::kResultCode)
                                       ? std::to_string(kept.GetIntOr(Request::kResultCode, 0))
                                       : std::string("none yet");
        log.DebugLvl(kFunction, 1, job,
                     "Kept the download result of client [%d] for job [%lld]: files to download "
                     "[%lld], downloaded [%lld], result [%s]",
                     uaClientId, *jobId,
                     static_cast<long long>(request.GetIntOr(Request::kFilesToDownload, 0)),
                     static_cast<long long>(request.GetIntOr(Request::kFilesDownloaded, 0)),
                     result.c_str());
    }
    return send();
}

int CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCKTYPE lockType, std::string cacheName,
                                                     std::string& lockFile, uint64_t jobId) {
    return getLockOnSwCache(lockType, cacheName, lockFile, static_cast<unsigned long>(jobId), true,
                            false, false);
}
