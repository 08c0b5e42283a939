// A remote cache's result of fetching its updates from the content delivery network, in three
// steps:
// - its refusals: only a registered remote cache may report, only its own result, only for a job
//   that handed it to the content delivery network and still waits for its outcome
//   (ContentDeliveryHandover.h), and only a result that lists no more sides than there are
//   operating systems and no negative count; any other result is refused with the reason before
//   anything is recorded;
// - its records: the sides and appliance systems it names become the cache's content
//   (ContentDeliveryContent.h), whatever becomes of the bookkeeping;
// - its bookkeeping: the counts and result code are kept for the job's poller
//   (DownloadReports.h), as a failure when the records failed in part; the store checks the
//   handover and the cache's share of the kept reports again in the transaction that writes.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/log/LogIds.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "src/db/reports/ContentDeliveryHandover.h"
#include "src/db/reports/DownloadReportRecord.h"
#include "src/db/reports/DownloadReports.h"
#include "src/requests/questions/ContentDeliveryContent.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/locks/SwCacheLocks.h"

namespace {

using Result = UpdatePatches::AkamaiDownloadResp;
using upd::requests::contentdelivery::kLastOsId;

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::handleAkamaiDownloadResp";
// The result code a report is kept with when this server could not record it in full.
constexpr int kRecordingFailed = 1;

// The job the result names; none when it names none or one no job can have.
std::optional<long long> ReportedJob(const CNMessageBase& result) {
    uint64_t job = 0;
    if (!result.GetUInt64(Result::kJobId, job) || job == 0 ||
        job > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<long long>(job);
}

// Why the cache may not report a download for the job: empty when it holds a remote cache that
// the job handed to the content delivery network and whose outcome it still waits for.
std::string SenderRefusal(int uaClientId, const std::string& name, long long jobId) {
    const std::string client = "client [" + std::to_string(uaClientId) + "] [" + name + "]";
    const std::string notRecorded = "; its download result was not recorded";
    int agentRow = 0;
    if (!GetUpdateAgentRowIdOfClient(uaClientId, agentRow))
        return "Client [" + std::to_string(uaClientId) + "] [" + name + "] holds no remote cache" +
               notRecorded;
    std::string why;
    switch (upd::db::ReadHandover(nullptr, jobId, uaClientId, why)) {
        case upd::db::Handover::Awaited:
            return "";
        case upd::db::Handover::NotHanded:
            return "Job [" + std::to_string(jobId) + "] did not hand " + client +
                   " to the content delivery network" + notRecorded;
        case upd::db::Handover::OutcomeTaken:
            return "Job [" + std::to_string(jobId) + "] recorded the outcome of " + client +
                   " already and cleared its reports" + notRecorded;
        case upd::db::Handover::Unreadable:
            break;
    }
    return "Cannot read the handover of " + client + ": " + why + notRecorded;
}

// Why the result itself cannot be taken: more sides than there are operating systems (it can
// only repeat sides or name systems that do not exist), or a negative count.
std::string ContentRefusal(const CNMessageBase& result, int uaClientId) {
    const CNMessageBase* sides =
        result.isSet(Result::kReleaseSides) ? result.GetObject(Result::kReleaseSides) : nullptr;
    const auto* osConfigs =
        sides != nullptr ? sides->GetObjectList(UpdatePatches::AkamaiReleaseSides::kOSConfigs)
                         : nullptr;
    const std::string client = "The download result of client [" + std::to_string(uaClientId) + "]";
    if (osConfigs != nullptr && osConfigs->size() > static_cast<std::size_t>(kLastOsId) + 1)
        return client + " lists [" + std::to_string(osConfigs->size()) +
               "] sides of one service pack, more than there are operating systems; nothing was "
               "recorded";
    if (const std::string negative = upd::db::NegativeCountReason(result); !negative.empty())
        return client + " cannot be kept: " + negative + "; nothing was recorded";
    return "";
}

// What of a result the poller of its job sees: the counts and the result code it gives, the code
// a failure when this server could not record the result in full.
Result ForPoller(EvDebug& log, long job, const CNMessageBase& result, long long jobId,
                 int uaClientId, bool recordingFailed) {
    Result kept;
    for (int position : {Result::kFilesToDownload, Result::kFilesDownloaded, Result::kResultCode})
        if (result.isSet(position))
            kept.SetInt(position, result.GetIntOr(position, 0));
    if (recordingFailed) {
        kept.SetInt(Result::kResultCode, kRecordingFailed);
        log.DebugLvl(kFunction, 1, job,
                     "The download result of client [%d] for job [%lld] was not recorded in full; "
                     "it is kept as failed",
                     uaClientId, jobId);
    }
    return kept;
}

// Keeps the result for the job's poller; empty when kept, else the reply's text.
std::string KeepForPoller(EvDebug& log, long job, const CNMessageBase& result, long long jobId,
                          int uaClientId, bool recordingFailed) {
    const Result kept = ForPoller(log, job, result, jobId, uaClientId, recordingFailed);
    std::string why;
    if (!SetAkamaiDownloadStatus(jobId, uaClientId, kept, why)) {
        log.DebugLvl(kFunction, 0, job,
                     "The download result of client [%d] for job [%lld] is recorded as the "
                     "cache's content but not kept for the job's poller: %s",
                     uaClientId, jobId, why.c_str());
        return "The download result of client [" + std::to_string(uaClientId) + "] for job [" +
               std::to_string(jobId) + "] cannot be kept: " + why +
               "; what arrived is recorded as the cache's content";
    }
    const std::string code = kept.isSet(Result::kResultCode)
                                 ? std::to_string(kept.GetIntOr(Result::kResultCode, 0))
                                 : std::string("none yet");
    log.DebugLvl(
        kFunction, 1, job,
        "Kept the download result of client [%d] for job [%lld]: files to download "
        "[%lld], downloaded [%lld], result [%s]",
        uaClientId, jobId, static_cast<long long>(result.GetIntOr(Result::kFilesToDownload, 0)),
        static_cast<long long>(result.GetIntOr(Result::kFilesDownloaded, 0)), code.c_str());
    return "";
}

}  // namespace

bool CQDPatchesUpdateDBServer::handleAkamaiDownloadResp() {
    using Reply = UpdatePatches::GenericResponse;
    const long job = static_cast<long>(m_jobId);
    Reply reply;
    reply.SetInt(Reply::kErrorCode, 0);
    auto answer = [&](const std::string& failure) {
        if (!failure.empty()) {
            reply.SetInt(Reply::kErrorCode, 1);
            reply.SetString(Reply::kErrorStr, failure);
        }
        return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
    };

    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != Result::Definition().tag ||
        !m_xmlRequest->isSet(Result::kUAClientId))
        return answer("ClientId is empty, Failed to update UA Side Status");
    const CNMessageBase& result = *m_xmlRequest;
    const int uaClientId = static_cast<int>(result.GetIntOr(Result::kUAClientId, 0));

    // A remote cache reports its own downloads only.
    const upd::requests::SessionClient peer = upd::requests::GetSessionClient(m_network);
    if (m_network != nullptr && (uaClientId <= 0 || uaClientId != peer.clientId)) {
        m_log.DebugLvl(kFunction, 0, job,
                       "The download result names client [%d] but the session belongs to client "
                       "[%d] [%s]; nothing was recorded",
                       uaClientId, peer.clientId, peer.name.c_str());
        return answer(
            "The download result does not name the client of this session; nothing was "
            "recorded");
    }
    EvDebug log;
    if (log.initialize(nullptr, platform::log::kUpdateServerLogId, 0, false, "") != 0)
        return answer("Failed to initialize AutoInstallServer log");

    // The refusals: nothing of a refused result is recorded.
    std::string cacheName;
    QDClient(uaClientId).getName(cacheName);
    const std::optional<long long> jobId = ReportedJob(result);
    std::string refusal = !jobId ? "The download result of client [" + std::to_string(uaClientId) +
                                       "] names no job; nothing was recorded"
                                 : SenderRefusal(uaClientId, cacheName, *jobId);
    if (refusal.empty())
        refusal = ContentRefusal(result, uaClientId);
    if (!refusal.empty()) {
        log.DebugLvl(kFunction, 0, job, "%s", refusal.c_str());
        return answer(refusal);
    }

    // The records, then the bookkeeping; the reply names the first failure.
    const std::string recordFailure = upd::requests::contentdelivery::RecordReportedContent(
        *this, log, job, result, uaClientId, cacheName);
    const std::string keepFailure =
        KeepForPoller(log, job, result, *jobId, uaClientId, !recordFailure.empty());
    return answer(!recordFailure.empty() ? recordFailure : keepFailure);
}

int CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCKTYPE lockType, std::string cacheName,
                                                     std::string& lockFile, uint64_t jobId) {
    return getLockOnSwCache(lockType, cacheName, lockFile, static_cast<unsigned long>(jobId), true,
                            false, false);
}
