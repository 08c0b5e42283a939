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

}  // namespace

bool CQDPatchesUpdateDBServer::UpdateJMTable() {
    using Request = UpdatePatches::ClientJobStatus;
    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != Request::Definition().tag) {
        m_log.DebugLvl(kFunction, 0, static_cast<long>(m_jobId), "No job status to process");
        return true;
    }
    const CNMessageBase& request = *m_xmlRequest;
    // Job id and client id travel as wider integers; 32 bits of each are used.
    const int32_t jobId = static_cast<int32_t>(request.GetIntOr(Request::kJobId, 0));
    m_jobId = static_cast<uint64_t>(static_cast<int64_t>(jobId));
    const long job = static_cast<long>(jobId);
    int32_t clientId = static_cast<int32_t>(request.GetIntOr(Request::kClientId, 0));
    UpdatePatches::RegisterSubsystem();
    UpdatePatches::GenericResponse reply;
    reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 0);
    auto fail = [&reply](const char* text) {
        if (reply.GetIntOr(UpdatePatches::GenericResponse::kErrorCode, 0) == 0) {
            reply.SetInt(UpdatePatches::GenericResponse::kErrorCode, 1);
            reply.SetString(UpdatePatches::GenericResponse::kErrorStr, text);
        }
    };

    const upd::requests::SessionClient peer = upd::requests::GetSessionClient(m_network);
    int peerReleaseId = 0;
    bool sendReply = false;
    if (QDClient(peer.name.c_str(), false).getReleaseId(peerReleaseId) != 0) {
        m_log.DebugLvl(kFunction, 1, job,
                       "Failed to get the releaseId for the remote client [%s]. Couldn't "
                       "determine whether to send the generic response.",
                       peer.name.c_str());
    } else {
        sendReply = peerReleaseId > kLastHostNameRelease;
    }

    const bool jobTypeSet = request.isSet(Request::kJobType);
    const int jobType = static_cast<int>(request.GetIntOr(Request::kJobType, 0));
    const std::string clientName = request.GetStringOr(Request::kClientName);
    const std::string errorText = request.GetStringOr(Request::kErrorText);

    // The status can be recorded for a job and a client that is named by id or by name.
    const bool recordable = jobId >= 1 && (clientId > 0 || !clientName.empty());
    // The client the status is for: by id, else by name, else (older clients) by host name. A
    // session's client is resolved even when nothing is to be recorded: its status is checked.
    if (clientId <= 0 && !clientName.empty() && (recordable || m_network != nullptr)) {
        clientId = QDClient(clientName.c_str(), false).getClientId();
        if (clientId == 0)
            clientId = ClientIdByHostName(m_log, job, clientName);
        if (clientId == 0)
            m_log.DebugLvl(kFunction, 1, job,
                           "Failed to compute ClientID for [ %s ].  May not be registered with "
                           "Havrel.",
                           clientName.c_str());
    }
    // A session may report only for its own client: a status that names another client, or one
    // that cannot be told, is refused and nothing is recorded for it (no events either). The
    // library's own callers (no session) are not checked; a client they name that cannot be
    // resolved is recorded under client id 0 with its name, and the job manager decides.
    const bool sessionsOwn = m_network == nullptr || (clientId > 0 && clientId == peer.clientId);
    if (!sessionsOwn) {
        m_log.DebugLvl(kFunction, 0, job,
                       "The job status names client [%d] [%s] but the session belongs to client "
                       "[%d] [%s]; nothing was recorded",
                       clientId, clientName.c_str(), peer.clientId, peer.name.c_str());
        fail("The job status does not name the client of this session; nothing was recorded");
    } else {
        if (jobTypeSet && jobType == kJobTypeInstall && !errorText.empty()) {
            m_log.DebugLvl(kFunction, 1, job,
                           "Install on client [%s] failed or is pending with "
                           "error [%s]",
                           clientName.c_str(), errorText.c_str());
            EvEvent event;
            event << clientName;
            event.MajorEvent(upd::events::kEventInstallFailed, job, 256);
        }
        if (request.isSet(Request::kErrorEvent) && jobTypeSet && (jobType == 2 || jobType == 0) &&
            !errorText.empty()) {
            const int errorEvent = static_cast<int>(request.GetIntOr(Request::kErrorEvent, 0));
            m_log.DebugLvl(kFunction, 1, job,
                           "Update install on client [%s] is failed. Error code=%d and error "
                           "string=[%s]",
                           clientName.c_str(), errorEvent, errorText.c_str());
            EvEvent event;
            event << clientName << errorText;
            event.InfoEvent(errorEvent, job, 256);
        }

        if (!recordable) {
            m_log.DebugLvl(kFunction, 1, job,
                           "Given JobID[%d] clientID [%lu] clientName [%s] cannot be used to "
                           "update JMZulmarinUpdateStatus table",
                           jobId, static_cast<unsigned long>(clientId), clientName.c_str());
            fail("Couldn't update the job status with the given inputs");
        } else {
            int32_t jobStatus = 0;
            if (request.isSet(Request::kEventMsgId)) {
                const int32_t eventMsgId =
                    static_cast<int32_t>(request.GetIntOr(Request::kEventMsgId, 0));
                m_eventMessage.SetMessageID(eventMsgId, true);
                getJobStatusForEventMsgId(eventMsgId, jobStatus);
                int32_t arguments = 0;
                if (!errorText.empty() && getNumOfArgsForMsgId(eventMsgId, arguments) &&
                    arguments >= 1) {
                    m_eventMessage.AddArgument(ArgumentInfo::ARG_STRING, errorText);
                }
            } else {
                jobStatus = static_cast<int32_t>(request.GetIntOr(Request::kJobStatus, 0));
                getEventMsgIdForJobStatus(jobStatus, m_eventMessage);
            }
            std::string shortName;
            getShortNameForJobStatus(jobStatus, shortName);

            if (!m_jmManager.updateZulmarinUpdateStatus(jobId, clientId, jobStatus, m_eventMessage,
                                                        nullptr, 0, clientName.c_str())) {
                m_log.DebugLvl(kFunction, 0, job,
                               "Failed to update the ZulmarinUpdate status for client [%s], JobId "
                               "[%d], status [%s] in DB",
                               clientName.c_str(), jobId, shortName.c_str());
                fail("Failed to update the job status in DB");
            } else {
                m_log.DebugLvl(kFunction, 1, job,
                               "Client status [ %s] set successfully in JMZulmarinUpdateStatus "
                               "Table  for client [ %lu] [ %s ]",
                               shortName.c_str(), static_cast<unsigned long>(clientId),
                               clientName.c_str());
                const int packageId = static_cast<int>(request.GetIntOr(Request::kPackageId, 0));
                const bool additional = request.GetIntOr(Request::kAdditionalPackage, 0) != 0;
                if (packageId != 0 && additional) {
                    if (jobType == kJobTypeInstall) {
                        m_log.DebugLvl(kFunction, 1, job,
                                       "Additional package [%d] successfully installed, updating "
                                       "SimInstalledPackages.",
                                       packageId);
                        if (!InsertIntoSimInstalledPackages(clientId, packageId, peerReleaseId, 0))
                            fail("Failed to insert package into simInstalledPackages table");
                    } else {
                        m_log.DebugLvl(kFunction, 1, job,
                                       "Additional package [%d] successfully uninstalled, "
                                       "updating SimInstalledPackages.",
                                       packageId);
                        if (!DeleteFromSimInstalledPackages(clientId, packageId, peerReleaseId, 0))
                            fail("Failed to delete the package from simInstalledPackages table");
                    }
                }
            }
        }
    }

    if (sendReply && m_network != nullptr) {
        m_log.DebugLvl(kFunction, 2, job, "Sending generic response to remote machine %s",
                       peer.name.c_str());
        const CZuError error = m_network->SendXMLMessage(&reply, 0, -1);
        if (error.IsError())
            m_log.DebugLvl(kFunction, 0, job,
                           "Error in sending generic response to remote machine %s. Error %s",
                           peer.name.c_str(), error.GetErrorText().c_str());
    }
    return true;
}
