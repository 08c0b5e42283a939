// A remote cache's result of fetching its updates from the content delivery network, in three
// steps:
// - its refusals: only a registered remote cache may report, only its own result (the session's
//   client), and only a result that lists no more sides than there are operating systems; any
//   other result is refused whole with the reason before anything is recorded;
// - its records: the sides and appliance systems it names become the cache's content
//   (ContentDeliveryContent.h), whatever becomes of the bookkeeping, and a result naming no job is
//   recorded the same way;
// - its bookkeeping: when it names a job, the counts and result code are kept for that job's
//   poller (DownloadReports.h), as a failure when the records failed in part. The store takes it
//   only while the job waits for the cache's outcome and within the cache's share of the kept
//   reports, checked in the transaction that writes; a result it does not keep is answered with
//   the reason and what was recorded all the same.
#include <limits>
#include <string>

#include "platform/log/EvDebug.h"
#include "platform/log/LogIds.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/clients/QDClient.h"
#include "src/db/lookups/UpdateAgentRowId.h"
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

// Why the result is refused whole (nothing of it recorded): the client holds no remote cache, so
// it has no content to record, or the result lists more sides than there are operating systems
// (it can only repeat sides or name systems that do not exist). Empty when it is taken.
std::string Refusal(const CNMessageBase& result, int uaClientId, const std::string& name) {
    int agentRow = 0;
    if (!GetUpdateAgentRowIdOfClient(uaClientId, agentRow))
        return "Client [" + std::to_string(uaClientId) + "] [" + name +
               "] holds no remote cache; its download result was not recorded";
    const CNMessageBase* sides =
        result.isSet(Result::kReleaseSides) ? result.GetObject(Result::kReleaseSides) : nullptr;
    const auto* osConfigs =
        sides != nullptr ? sides->GetObjectList(UpdatePatches::AkamaiReleaseSides::kOSConfigs)
                         : nullptr;
    if (osConfigs != nullptr && osConfigs->size() > static_cast<std::size_t>(kLastOsId) + 1)
        return "The download result of client [" + std::to_string(uaClientId) + "] lists [" +
               std::to_string(osConfigs->size()) +
               "] sides of one service pack, more than there are operating systems; nothing was "
               "recorded";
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

// Logs what was kept for the job's poller; empty, for the reply.
std::string LogKept(EvDebug& log, long job, const CNMessageBase& result, long long jobId,
                    int uaClientId) {
    const std::string code = result.isSet(Result::kResultCode)
                                 ? std::to_string(result.GetIntOr(Result::kResultCode, 0))
                                 : std::string("none yet");
    log.DebugLvl(
        kFunction, 1, job,
        "Kept the download result of client [%d] for job [%lld]: files to download "
        "[%lld], downloaded [%lld], result [%s]",
        uaClientId, jobId, static_cast<long long>(result.GetIntOr(Result::kFilesToDownload, 0)),
        static_cast<long long>(result.GetIntOr(Result::kFilesDownloaded, 0)), code.c_str());
    return "";
}

// Keeps the result for the poller of the job it names. Empty when it is kept or names no job (the
// content delivery network's own report carries none), else the reply's text: why it is not kept,
// and what of it was recorded all the same.
std::string KeepForPoller(EvDebug& log, long job, const CNMessageBase& result, int uaClientId,
                          const upd::requests::contentdelivery::RecordedContent& recorded) {
    const std::string client = "The download result of client [" + std::to_string(uaClientId) + "]";
    if (!result.isSet(Result::kJobId)) {
        log.DebugLvl(kFunction, 1, job, "%s names no job; it is kept for no job's poller, %s",
                     client.c_str(), recorded.Text().c_str());
        return "";
    }
    const long long jobId = result.GetIntOr(Result::kJobId, 0);
    std::string why;
    if (jobId <= 0 || jobId > std::numeric_limits<int>::max())
        why = client + " names job [" + std::to_string(jobId) +
              "], which no job can be, so it is kept for no job's poller";
    else if (!SetAkamaiDownloadStatus(
                 jobId, uaClientId,
                 ForPoller(log, job, result, jobId, uaClientId, !recorded.failure.empty()), why))
        why = client + " for job [" + std::to_string(jobId) + "] cannot be kept: " + why;
    else
        return LogKept(log, job, result, jobId, uaClientId);
    const std::string text = why + "; " + recorded.Text();
    log.DebugLvl(kFunction, 0, job, "%s", text.c_str());
    return text;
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

    std::string cacheName;
    QDClient(uaClientId).getName(cacheName);
    if (const std::string refusal = Refusal(result, uaClientId, cacheName); !refusal.empty()) {
        log.DebugLvl(kFunction, 0, job, "%s", refusal.c_str());
        return answer(refusal);
    }
    // The records, then the bookkeeping; the reply names the first failure.
    const upd::requests::contentdelivery::RecordedContent recorded =
        upd::requests::contentdelivery::RecordReportedContent(*this, log, job, result, uaClientId,
                                                              cacheName);
    const std::string keepFailure = KeepForPoller(log, job, result, uaClientId, recorded);
    return answer(!recorded.failure.empty() ? recorded.failure : keepFailure);
}

int CQDPatchesUpdateDBServer::getLockOnRemoteSwCache(TK_LOCKTYPE lockType, std::string cacheName,
                                                     std::string& lockFile, uint64_t jobId) {
    return getLockOnSwCache(lockType, cacheName, lockFile, static_cast<unsigned long>(jobId), true,
                            false, false);
}
