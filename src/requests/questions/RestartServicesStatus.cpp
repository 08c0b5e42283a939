// The outcome of a services restart that the console had run on a client: an event for it, and
// the answer to the console session that asked. The sender gets no reply.
#include <string>

#include "platform/msg/classes/UpdatePatchesServerQuestions.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/suite/events/EvXRV.h"
#include "src/requests/questions/QuestionSupport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

bool CQDPatchesUpdateDBServer::RestartServicesReturnStatus() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::RestartServicesReturnStatus";
    const long job = static_cast<long>(m_jobId);
    using Request = UpdatePatches::RestartServicesStatus;
    if (m_xmlRequest == nullptr || m_xmlRequest->getTagID() != Request::Definition().tag) {
        m_log.DebugLvl(kFunction, 0, job, "No services restart result to process");
        return false;
    }
    const CNMessageBase& request = *m_xmlRequest;
    const int64_t browserId = request.GetIntOr(Request::kBrowserId, 0);
    if (browserId == 0) {
        m_log.DebugLvl(kFunction, 0, job, "GUI browser ID not set");
        return false;
    }
    const std::string clientName = request.GetStringOr(Request::kClientName);
    // A client reports the restart of its own services only: a result that names another client
    // would raise its events and answer a console session on that client's behalf.
    if (m_network != nullptr) {
        const upd::requests::SessionClient session = upd::requests::GetSessionClient(m_network);
        if (!upd::requests::SameClientName(clientName, session.name)) {
            m_log.DebugLvl(kFunction, 0, job,
                           "The services restart result names client [%s] but the session "
                           "belongs to client [%s]; it is ignored",
                           clientName.c_str(), session.name.c_str());
            return false;
        }
    }

    int eventId = upd::events::kEventServicesRestarted;
    bool result = true;
    EvEvent event;
    if (request.isSet(Request::kErrorCode) && request.GetIntOr(Request::kErrorCode, 0) != 0) {
        if (request.isSet(Request::kErrorText))
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to restart services on client [%s] with error [%s].Check "
                           "UpdateInfo.log on client for more details",
                           clientName.c_str(), request.GetStringOr(Request::kErrorText).c_str());
        else
            m_log.DebugLvl(kFunction, 0, job,
                           "Failed to restart services on client [%s] with unknown error.Check "
                           "UpdateInfo.log on client for more details",
                           clientName.c_str());
        eventId = upd::events::kEventServicesRestartFailed;
        result = false;
    } else {
        m_log.DebugLvl(kFunction, 1, job, "Services restarted successfully on client [%s]",
                       clientName.c_str());
    }
    event << clientName;
    event.InfoEvent(eventId, 0, 256);
    EvXRV::sendSCMResponse(eventId, static_cast<long>(browserId), clientName.c_str());
    return result;
}
