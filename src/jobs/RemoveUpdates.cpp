// Remove-updates jobs: the central server itself gets an answer file that describes the removal,
// any other client a remove-updates request whose reply says whether the client launched it.
#include <limits>
#include <new>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/msg/classes/UpdatePatchesJobRequests.h"
#include "platform/net/CQdNetwork.h"
#include "src/jobs/JobRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

namespace {

// Whether a point-in-time removal's time fits the request's signed 32-bit field. The request
// carried only the low 32 bits, which sent a different time (or a negative one) for any time
// past 2038; such a time is refused instead.
bool FitsRequestTime(int64_t time) {
    return time >= std::numeric_limits<int32_t>::min() &&
           time <= std::numeric_limits<int32_t>::max();
}

// Frees the server's XML send and receive messages when the exchange's scope ends, on every path
// out of it.
class XmlMessagesRelease {
  public:
    explicit XmlMessagesRelease(CQDPatchesUpdateDBServer& server) : m_server(server) {}
    ~XmlMessagesRelease() {
        m_server.freeXMLSendData();
        m_server.freeXMLReceiveData();
    }
    XmlMessagesRelease(const XmlMessagesRelease&) = delete;
    XmlMessagesRelease& operator=(const XmlMessagesRelease&) = delete;

  private:
    CQDPatchesUpdateDBServer& m_server;
};

// Writes the removal's job status for the client: the event `event` in `message`. True when it
// was written.
bool ReportRemovalEvent(EvMessageContainer& message, const ZulmarinUpdateClientInfo& info,
                        int32_t event) {
    message.SetMessageID(event, true);
    return fnHVUpdateDBJMStatusNew(info.m_jobId, message, info.m_clientId, "", "", "") == 1;
}

}  // namespace

int32_t CQDPatchesUpdateDBServer::RemoveUpdates(InstallRemoveUpdatesOP* op) {
    const char* function = "CQDPatchesUpdateDBServer::RemoveUpdates";
    if (op == nullptr) {
        m_log.DebugLvl(function, 0, static_cast<long>(m_jobId), "No remove-updates job given");
        return -1;
    }
    ZulmarinUpdateClientInfo info = op->m_clientInfo;
    const auto report = [&](int32_t event) {
        return ReportRemovalEvent(m_eventMessage, info, event);
    };
    if (!RemoveUpdates(info)) {
        report(upd::events::kEventRemoveUpdatesFailed);
        return -1;
    }
    // The launched state is written before the exchange (a job that dies in it stays there); a
    // job that ends well says so, so that its end is told apart from one that never came back.
    const auto succeeded = [&] {
        if (!report(upd::events::kEventRemoveUpdatesSucceeded))
            m_log.DebugLvl(function, 0, info.m_jobId,
                           "The removal of updates was launched on client [%d], but its end "
                           "could not be recorded",
                           info.m_clientId);
    };
    if (info.m_clientId == platform::base::kCentralServerClientId) {
        succeeded();
        return 1;
    }
    UpdatePatches::RemoveUpdatesJobStatusCode code = 0;
    std::string text;
    if (!getAUJobOnRemoteClientReturnCode(code, text)) {
        report(upd::events::kEventRemoveUpdatesNoReturnCode);
        return -1;
    }
    if (code != 0) {
        report(upd::events::kEventRemoveUpdatesFailed);
        if (!text.empty())
            m_log.DebugLvl(function, 0, info.m_jobId, "ERROR: %s", text.c_str());
        return -1;
    }
    if (!text.empty())
        m_log.DebugLvl(function, 1, info.m_jobId,
                       "RemoveUpdates launch status on client [%d]::[%s]", info.m_clientId,
                       text.c_str());
    else
        m_log.DebugLvl(function, 1, info.m_jobId, "RemoveUpdates launched on client [%d]",
                       info.m_clientId);
    succeeded();
    return 0;
}

bool CQDPatchesUpdateDBServer::RemoveUpdates(ZulmarinUpdateClientInfo& info) {
    if (info.m_clientId == platform::base::kCentralServerClientId)
        return launchUndoUpdatesLocally(info);
    return launchUndoUpdatesOnRemoteClient(info);
}

int CQDPatchesUpdateDBServer::launchRemoveUpdates() {
    return 1;
}

bool CQDPatchesUpdateDBServer::launchUndoUpdatesLocally(ZulmarinUpdateClientInfo& info) {
    if (!createRemoveUpdatesAnswerFile(info))
        return false;
    launchRemoveUpdates();
    ReportRemovalEvent(m_eventMessage, info, upd::events::kEventRemoveUpdatesLaunched);
    m_log.DebugLvl("launchUndoUpdatesLocally", 1, static_cast<long>(m_jobId),
                   "Successfully launched RemoveUpdates");
    return true;
}

bool CQDPatchesUpdateDBServer::launchUndoUpdatesOnRemoteClient(ZulmarinUpdateClientInfo& info) {
    const char* function = "launchUndoUpdatesOnRemoteClient";
    const long job = static_cast<long>(m_jobId);
    TMMsg::UpdateOption updateOption;
    TMMsg::InstallUpdatesJobType jobType;
    TMMsg::RemoveUpdatesJobOptions removeOptions;
    jobType.SetInt(TMMsg::InstallUpdatesJobType::kUpdatesJobKind, 1);
    if (m_localHostName.empty()) {
        m_log.DebugLvl(function, 0, job, "Null Local Host name passed");
        return false;
    }
    if (info.m_options == nullptr) {
        m_log.DebugLvl(function, 0, job, "No remove-updates options for client [%d]",
                       info.m_clientId);
        return false;
    }
    const RemoveUpdatesOptions& options = *info.m_options;
    if (options.m_removeDBUpdates && !options.m_removeBinaryUpdates &&
        info.m_clientId != platform::base::kCentralServerClientId) {
        m_log.DebugLvl(function, 0, job,
                       "There are no DB updates installed on remote clients; skipping this client");
        return false;
    }
    const bool pointInTime = options.m_pointInTime != 0;
    // A point in time without a time would have the client remove back to the epoch: refused, as
    // the central server's own removal refuses it.
    if (pointInTime && options.m_retractTillTime <= 0) {
        m_log.DebugLvl(function, 0, job, "Point In Time update removal mode requires time input");
        return false;
    }
    if (pointInTime && !FitsRequestTime(options.m_retractTillTime)) {
        m_log.DebugLvl(function, 0, job,
                       "The retract-till time [%lld] does not fit the request to client [%d]; "
                       "refusing the removal",
                       static_cast<long long>(options.m_retractTillTime), info.m_clientId);
        return false;
    }
    // From the send message's set-up on, whatever the exchange leaves in the messages goes with it.
    const XmlMessagesRelease release(*this);
    if (!setupXMLSendData(static_cast<TK_JOBTYPE>(options.m_jobType)) || m_xmlSend == nullptr ||
        m_xmlSend->getTagID() != UpdatePatches::RemoveUpdatesJobReq::Definition().tag) {
        m_log.DebugLvl(function, 0, job, "Invalid send object type received");
        return false;
    }
    using Request = UpdatePatches::RemoveUpdatesJobReq;
    m_xmlSend->SetInt(Request::kJobId, info.m_jobId);
    if (pointInTime)
        m_xmlSend->SetInt(Request::kRetractTillTime, options.m_retractTillTime);
    removeOptions.SetInt(TMMsg::RemoveUpdatesJobOptions::kRemoveBinaryUpdates,
                         options.m_removeBinaryUpdates ? 1 : 0);
    removeOptions.SetInt(TMMsg::RemoveUpdatesJobOptions::kRemoveDBUpdates,
                         options.m_removeDBUpdates ? 1 : 0);
    removeOptions.SetInt(TMMsg::RemoveUpdatesJobOptions::kPointInTime, pointInTime ? 1 : 0);
    updateOption.SetObject(TMMsg::UpdateOption::kInstallUpdatesJobType, jobType);
    if (options.m_optionSwitch1)
        updateOption.SetInt(TMMsg::UpdateOption::kOptionSwitch, 1);
    if (options.m_optionSwitch2)
        updateOption.SetInt(TMMsg::UpdateOption::kUpdateKind, 1);
    updateOption.SetObject(TMMsg::UpdateOption::kRemoveUpdatesJobOptions, removeOptions);
    m_xmlSend->SetObject(Request::kUpdateOption, updateOption);

    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, job, "Failed to allocate memory.");
        ReportRemovalEvent(m_eventMessage, info, upd::events::kEventNoMemory);
        return false;
    }
    // From here on the removal counts as launched; a failed exchange replaces the status.
    ReportRemovalEvent(m_eventMessage, info, upd::events::kEventRemoveUpdatesLaunched);
    const bool sent = networkOperationsXML(info.m_jobId, info.m_clientId, false);
    if (!sent)
        m_log.DebugLvl(function, 0, job,
                       "Error in netowrk operation while sending undo updates request to client "
                       "[%d]",
                       info.m_clientId);
    else
        m_log.DebugLvl(function, 1, job, "Successfully sent undo updates request to client [%d]",
                       info.m_clientId);
    return sent;
}
