// The download reports that this server keeps per job for the poller of the remote caches'
// downloads from the content delivery network (handleAkamaiDownloadResp keeps them): a status
// request of operation 3 is answered with the job's reports, one of operation 4 drops them.
//
// The central server itself (the session's certificate names client 2, as the poller's does)
// reads and clears every report of the job. Any other sender is answered about its own report
// alone: a remote cache sees and drops only what it reported itself, never another cache's
// progress or result, and cannot make the poller miss another cache's outcome. A request that
// names no job, or an operation other than 3 and 4, is refused with a GenericResponse (error code
// 1 and the reason), which the poller takes for a failed query rather than for "nothing yet".
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "src/db/reports/DownloadReports.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using UpdatePatches::AkamaiDownloadReq;
using UpdatePatches::AkamaiDownloadResp;
using UpdatePatches::AkamaiDownloadStatusResp;

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::handleAkamaiDownloadReq";
constexpr int kQueryResults = 3;
constexpr int kClearResults = 4;

// The reports of the job that the sender may see: all of them for the central server, else its
// own (none when the session names no registered client). False when they cannot be read.
bool ReportsFor(long long jobId, int senderId, bool central, AkamaiDownloadStatusResp& answer) {
    AkamaiDownloadStatusResp all;
    if (!GetAkamaiDownloadStatusList(jobId, all))
        return false;
    if (central) {
        answer = all;
        return true;
    }
    std::vector<AkamaiDownloadResp> reports;
    all.GetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, reports);
    std::vector<AkamaiDownloadResp> own;
    for (const AkamaiDownloadResp& report : reports)
        if (senderId > 0 && report.GetIntOr(AkamaiDownloadResp::kUAClientId, 0) == senderId)
            own.push_back(report);
    if (!own.empty())
        answer.SetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, own);
    return true;
}

}  // namespace

bool CQDPatchesUpdateDBServer::handleAkamaiDownloadReq() {
    const long job = static_cast<long>(m_jobId);
    auto refuse = [&](const std::string& reason) {
        m_log.DebugLvl(kFunction, 0, job, "%s", reason.c_str());
        UpdatePatches::GenericResponse reply;
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
        reply.SetString(UpdatePatches::GenericResponse::kErrorStr, reason);
        return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
    };
    if (m_network == nullptr) {
        m_log.DebugLvl(kFunction, 0, job,
                       "No session to answer the download status request on; nothing was read "
                       "or cleared");
        return false;
    }
    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != AkamaiDownloadReq::Definition().tag)
        return refuse("No download status request to answer");
    const CNMessageBase& request = *m_xmlRequest;
    uint64_t jobField = 0;
    if (!request.GetUInt64(AkamaiDownloadReq::kJobId, jobField))
        return refuse("The download status request names no job");
    const auto jobId = static_cast<long long>(jobField);
    const int operation = static_cast<int>(request.GetIntOr(AkamaiDownloadReq::kOperation, -1));
    if (operation != kQueryResults && operation != kClearResults)
        return refuse("Unknown download status operation [" + std::to_string(operation) +
                      "]; 3 reads the job's reports, 4 clears them");

    const upd::requests::SessionClient sender = upd::requests::GetSessionClient(m_network);
    const bool central = sender.clientId == platform::base::kCentralServerClientId;
    if (!central)
        m_log.DebugLvl(kFunction, 1, job,
                       "Client [%d] [%s] is not the central server: operation [%d] of job [%lld] "
                       "covers its own download report only",
                       sender.clientId, sender.name.c_str(), operation, jobId);

    // A query the reports cannot answer is refused, so that the poller does not take it for
    // "nothing reported yet".
    AkamaiDownloadStatusResp reply;
    if (operation == kQueryResults) {
        if (!ReportsFor(jobId, sender.clientId, central, reply))
            return refuse("Cannot read the download reports of job [" + std::to_string(jobId) +
                          "] (see the log)");
        std::vector<AkamaiDownloadResp> reports;
        reply.GetObjectList(AkamaiDownloadStatusResp::kDownloadStatus, reports);
        m_log.DebugLvl(kFunction, 2, job, "Answering [%zu] download report(s) of job [%lld]",
                       reports.size(), jobId);
    } else if (central) {
        if (!ClearAkamaiDownloadStatus(jobId))
            return refuse("Cannot clear the download reports of job [" + std::to_string(jobId) +
                          "] (see the log)");
        m_log.DebugLvl(kFunction, 1, job, "Cleared the download reports of job [%lld]", jobId);
    } else if (sender.clientId > 0) {
        if (!ClearAkamaiDownloadStatusOfClient(jobId, sender.clientId))
            return refuse("Cannot clear the download report of client [" +
                          std::to_string(sender.clientId) + "] in job [" + std::to_string(jobId) +
                          "] (see the log)");
        m_log.DebugLvl(kFunction, 1, job,
                       "Cleared the download report of client [%d] in job [%lld]", sender.clientId,
                       jobId);
    }
    return upd::requests::SendQuestionReply(m_network, m_log, m_jobId, kFunction, reply);
}
