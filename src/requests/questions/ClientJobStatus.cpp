// A client's status in a software job of the central server: the job manager's update-status
// row, the events of failed installs, and the installed-package record of an additional package.
// A session may report only for its own client: a status that names another client is refused and
// nothing is recorded. The library's own callers, without a session, are not checked.
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/events/EvEvent.h"
#include "src/db/lookups/JobStatusLookups.h"
#include "src/db/tables/APP_Client.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace {

constexpr const char* kFunction = "CQDPatchesUpdateDBServer::UpdateJMTable";
// The install of software (or of an additional package) among the job types.
constexpr int kJobTypeInstall = 3;
// Clients of this release id or lower register under their host name; later ones by their name.
constexpr int kLastHostNameRelease = 14;

// The client of release id 14 or lower registered under the host name: the first row in the
// database's order, 0 when none.
int ClientIdByHostName(EvDebug& log, long job, const std::string& hostName) {
    APP_Client statement(nullptr);
    statement.setWhere("net_hostname='%s'", hostName.c_str());
    int counter = 0;
    for (;;) {
        const int rc = getNextRow(&statement, &counter, -1, 0);
        if (rc == platform::db::DB_NODATA)
            return 0;
        if (rc != platform::db::DB_SUCCESS) {
            log.DebugLvl(kFunction, 0, job,
                         "Failed to get the entries from App_Client table with the host name %s, "
                         "Error %s",
                         hostName.c_str(), statement.getErrorStr(rc).c_str());
            return 0;
        }
        const auto* row = statement.getDataPtr();
        log.DebugLvl(kFunction, 2, job, " ClientId %d, releaseId %d", static_cast<int>(row->id),
                     static_cast<int>(row->releaseId));
        if (row->releaseId <= kLastHostNameRelease)
            return static_cast<int>(row->id);
    }
}

using Request = UpdatePatches::ClientJobStatus;

// The status a client reports, as the request gives it.
struct ReportedStatus {
    const CNMessageBase& request;
    // Job id and client id travel as wider integers; 32 bits of each are used.
    int32_t jobId;
    long job;
    int32_t clientId;
    bool jobTypeSet;
    int jobType;
    std::string clientName;
    std::string errorText;
};

// The reply's error, kept from the first failure.
void FailReply(UpdatePatches::GenericResponse& reply, const char* text) {
    if (reply.GetIntOr(UpdatePatches::GenericResponse::kErrorCode, 0) == 0) {
        reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
        reply.SetString(UpdatePatches::GenericResponse::kErrorStr, text);
    }
}

// Whether the session's client expects the generic response: clients after release id 14 do.
// Its release in `peerReleaseId`.
bool ExpectsReply(EvDebug& log, long job, const upd::requests::SessionClient& peer,
                  int& peerReleaseId) {
    if (QDClient(peer.name.c_str(), false).getReleaseId(peerReleaseId) != 0) {
        log.DebugLvl(kFunction, 1, job,
                     "Failed to get the releaseId for the remote client [%s]. Couldn't "
                     "determine whether to send the generic response.",
                     peer.name.c_str());
        return false;
    }
    return peerReleaseId > kLastHostNameRelease;
}

// The client a status named only by its name is for: by name, else (older clients) by host
// name; 0, logged, when neither is registered.
int32_t ClientIdByName(EvDebug& log, long job, const std::string& clientName) {
    int32_t clientId = QDClient(clientName.c_str(), false).getClientId();
    if (clientId == 0)
        clientId = ClientIdByHostName(log, job, clientName);
    if (clientId == 0)
        log.DebugLvl(kFunction, 1, job,
                     "Failed to compute ClientID for [ %s ].  May not be registered with "
                     "Havrel.",
                     clientName.c_str());
    return clientId;
}

// The events of a failed install: of software, and of updates with the client's error event.
void RaiseInstallFailureEvents(EvDebug& log, const ReportedStatus& status) {
    if (status.jobTypeSet && status.jobType == kJobTypeInstall && !status.errorText.empty()) {
        log.DebugLvl(kFunction, 1, status.job,
                     "Install on client [%s] failed or is pending with "
                     "error [%s]",
                     status.clientName.c_str(), status.errorText.c_str());
        EvEvent event;
        event << status.clientName;
        event.MajorEvent(upd::events::kEventInstallFailed, status.job, 256);
    }
    if (status.request.isSet(Request::kErrorEvent) && status.jobTypeSet &&
        (status.jobType == 2 || status.jobType == 0) && !status.errorText.empty()) {
        const int errorEvent = static_cast<int>(status.request.GetIntOr(Request::kErrorEvent, 0));
        log.DebugLvl(kFunction, 1, status.job,
                     "Update install on client [%s] is failed. Error code=%d and error "
                     "string=[%s]",
                     status.clientName.c_str(), errorEvent, status.errorText.c_str());
        EvEvent event;
        event << status.clientName << status.errorText;
        event.InfoEvent(errorEvent, status.job, 256);
    }
}

// The job status the request reports, with its event put into `message`: from the event it
// names (with the error text as its argument when it takes one), else from the status it gives.
int32_t ReportedJobStatus(const ReportedStatus& status, EvMessageContainer& message) {
    int32_t jobStatus = 0;
    if (status.request.isSet(Request::kEventMsgId)) {
        const int32_t eventMsgId =
            static_cast<int32_t>(status.request.GetIntOr(Request::kEventMsgId, 0));
        message.SetMessageID(eventMsgId, true);
        getJobStatusForEventMsgId(eventMsgId, jobStatus);
        int32_t arguments = 0;
        if (!status.errorText.empty() && getNumOfArgsForMsgId(eventMsgId, arguments) &&
            arguments >= 1) {
            message.AddArgument(ArgumentInfo::ARG_STRING, status.errorText);
        }
    } else {
        jobStatus = static_cast<int32_t>(status.request.GetIntOr(Request::kJobStatus, 0));
        getEventMsgIdForJobStatus(jobStatus, message);
    }
    return jobStatus;
}

// The installed-package record of an additional package the job installed or uninstalled.
void RecordAdditionalPackage(CQDPatchesUpdateDBServer& server, EvDebug& log,
                             const ReportedStatus& status, int peerReleaseId,
                             UpdatePatches::GenericResponse& reply) {
    const int packageId = static_cast<int>(status.request.GetIntOr(Request::kPackageId, 0));
    const bool additional = status.request.GetIntOr(Request::kAdditionalPackage, 0) != 0;
    if (packageId == 0 || !additional)
        return;
    if (status.jobType == kJobTypeInstall) {
        log.DebugLvl(kFunction, 1, status.job,
                     "Additional package [%d] successfully installed, updating "
                     "SimInstalledPackages.",
                     packageId);
        if (!server.InsertIntoSimInstalledPackages(status.clientId, packageId, peerReleaseId, 0))
            FailReply(reply, "Failed to insert package into simInstalledPackages table");
    } else {
        log.DebugLvl(kFunction, 1, status.job,
                     "Additional package [%d] successfully uninstalled, "
                     "updating SimInstalledPackages.",
                     packageId);
        if (!server.DeleteFromSimInstalledPackages(status.clientId, packageId, peerReleaseId, 0))
            FailReply(reply, "Failed to delete the package from simInstalledPackages table");
    }
}

// The status stored in the job manager's update-status row, then the additional package's
// record.
void StoreJobStatus(CQDPatchesUpdateDBServer& server, EvDebug& log, QDManageDBForJM& jmManager,
                    EvMessageContainer& message, const ReportedStatus& status, int peerReleaseId,
                    UpdatePatches::GenericResponse& reply) {
    const int32_t jobStatus = ReportedJobStatus(status, message);
    std::string shortName;
    getShortNameForJobStatus(jobStatus, shortName);

    if (!jmManager.updateZulmarinUpdateStatus(status.jobId, status.clientId, jobStatus, message,
                                              nullptr, 0, status.clientName.c_str())) {
        log.DebugLvl(kFunction, 0, status.job,
                     "Failed to update the ZulmarinUpdate status for client [%s], JobId "
                     "[%d], status [%s] in DB",
                     status.clientName.c_str(), status.jobId, shortName.c_str());
        FailReply(reply, "Failed to update the job status in DB");
        return;
    }
    log.DebugLvl(kFunction, 1, status.job,
                 "Client status [ %s] set successfully in JMZulmarinUpdateStatus "
                 "Table  for client [ %lu] [ %s ]",
                 shortName.c_str(), static_cast<unsigned long>(status.clientId),
                 status.clientName.c_str());
    RecordAdditionalPackage(server, log, status, peerReleaseId, reply);
}

// The generic response sent to the session's client; a failure to send is logged.
void SendStatusReply(EvDebug& log, long job, CQdNetwork& network,
                     const upd::requests::SessionClient& peer,
                     UpdatePatches::GenericResponse& reply) {
    log.DebugLvl(kFunction, 2, job, "Sending generic response to remote machine %s",
                 peer.name.c_str());
    const CZuError error = network.SendXMLMessage(&reply, 0, -1);
    if (error.IsError())
        log.DebugLvl(kFunction, 0, job,
                     "Error in sending generic response to remote machine %s. Error %s",
                     peer.name.c_str(), error.GetErrorText().c_str());
}

}  // namespace

bool CQDPatchesUpdateDBServer::UpdateJMTable() {
    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != Request::Definition().tag) {
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId), "No job status to process");
        return true;
    }
    const CNMessageBase& request = *m_xmlRequest;
    const int32_t jobId = static_cast<int32_t>(request.GetIntOr(Request::kJobId, 0));
    m_jobId = static_cast<uint64_t>(static_cast<int64_t>(jobId));
    ReportedStatus status{request,
                          jobId,
                          static_cast<long>(jobId),
                          static_cast<int32_t>(request.GetIntOr(Request::kClientId, 0)),
                          false,
                          0,
                          std::string(),
                          std::string()};
    const long job = status.job;
    UpdatePatches::RegisterSubsystem();
    UpdatePatches::GenericResponse reply;
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);

    const upd::requests::SessionClient peer = upd::requests::GetSessionClient(m_network);
    int peerReleaseId = 0;
    const bool sendReply = ExpectsReply(m_log, job, peer, peerReleaseId);

    status.jobTypeSet = request.isSet(Request::kJobType);
    status.jobType = static_cast<int>(request.GetIntOr(Request::kJobType, 0));
    status.clientName = request.GetStringOr(Request::kClientName);
    status.errorText = request.GetStringOr(Request::kErrorText);

    // The status can be recorded for a job and a client that is named by id or by name.
    const bool recordable = jobId >= 1 && (status.clientId > 0 || !status.clientName.empty());
    // The client the status is for: by id, else by name, else (older clients) by host name. A
    // session's client is resolved even when nothing is to be recorded: its status is checked.
    if (status.clientId <= 0 && !status.clientName.empty() && (recordable || m_network != nullptr))
        status.clientId = ClientIdByName(m_log, job, status.clientName);
    // A session may report only for its own client: a status that names another client, or one
    // that cannot be told, is refused and nothing is recorded for it (no events either). The
    // library's own callers (no session) are not checked; a client they name that cannot be
    // resolved is recorded under client id 0 with its name, and the job manager decides.
    const bool sessionsOwn =
        m_network == nullptr || (status.clientId > 0 && status.clientId == peer.clientId);
    if (!sessionsOwn) {
        m_log.DebugLvl(kFunction, 0, job,
                       "The job status names client [%d] [%s] but the session belongs to client "
                       "[%d] [%s]; nothing was recorded",
                       status.clientId, status.clientName.c_str(), peer.clientId,
                       peer.name.c_str());
        FailReply(reply,
                  "The job status does not name the client of this session; nothing was recorded");
    } else {
        RaiseInstallFailureEvents(m_log, status);
        if (!recordable) {
            m_log.DebugLvl(kFunction, 1, job,
                           "Given JobID[%d] clientID [%lu] clientName [%s] cannot be used to "
                           "update JMZulmarinUpdateStatus table",
                           jobId, static_cast<unsigned long>(status.clientId),
                           status.clientName.c_str());
            FailReply(reply, "Couldn't update the job status with the given inputs");
        } else {
            StoreJobStatus(*this, m_log, m_jmManager, m_eventMessage, status, peerReleaseId, reply);
        }
    }

    if (sendReply && m_network != nullptr)
        SendStatusReply(m_log, job, *m_network, peer, reply);
    return true;
}
