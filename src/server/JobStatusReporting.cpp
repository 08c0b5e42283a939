// The job-status rows written on behalf of jobs and patch-level reports.
#include "src/server/JobStatusReporting.h"

#include <mutex>

#include "platform/log/EvDebug.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/jobs/QDManageDBForJM.h"
#include "src/db/lookups/JobStatusLookups.h"

namespace {

constexpr int kJobStatusLogId = 0x2F0986AC;

// The log of one call; false when it cannot be opened.
bool OpenCallLog(EvDebug& log) {
    // A log that is already open is reused. Otherwise initialize must return 0, and both status
    // functions give up with 0 when it does not, so no row is written without a working log.
    if (log.IsInitialized())
        return true;
    return log.initialize(nullptr, kJobStatusLogId, 0, false, "") == 0;
}

// The id of a client given by name; 0 when it is not registered.
int ClientIdByName(EvDebug& log, const char* function, const std::string& name) {
    // Looks the client up by name. The 0 returned for an unknown name cannot be mistaken for a
    // usable id, because both callers treat 0 as "no client" and stop.
    QDClient client(name.c_str(), false);
    if (!client.exists()) {
        log.DebugLvl(function, 0,
                     "Failed to compute ClientID for [ %s ].  May not be registered "
                     "with Havrel.",
                     name.c_str());
        return 0;
    }
    return client.getClientId();
}

}  // namespace

namespace upd::server {

void SetFocusForCall(const std::string& focus) {
    // One mutex for the whole process, since a function-local static is shared by every caller and
    // its initialisation is thread-safe.
    static std::mutex focusChange;
    if (focus.empty())
        return;
    // The lock covers the comparison as well as the change. Otherwise another caller could switch
    // the focus between the two, and the test would rest on an outdated value.
    std::lock_guard<std::mutex> lock(focusChange);
    if (QDPI_Focus::getFocus() != focus)
        QDPI_Focus::setFocus(focus.c_str());
}

}  // namespace upd::server

int fnHVUpdateDBJMStatusNew(long long jobId, EvMessageContainer event, int clientId,
                            const std::string& clientName, const std::string& errorText,
                            const std::string& focus) {
    static const char* const kFunction = "fnHVUpdateDBJMStatusNew";
    // With an empty argument the current process focus is taken, so the SetFocusForCall below
    // normally finds it already in place and changes nothing.
    const std::string callFocus = focus.empty() ? QDPI_Focus::getFocus() : focus;
    if (callFocus.empty())
        return 0;
    // The focus is set before the log is opened and the job-manager object is built, so that both
    // start under the requested instance.
    upd::server::SetFocusForCall(callFocus);

    EvDebug log;
    if (!OpenCallLog(log))
        return 0;
    QDManageDBForJM jm;
    // The error text goes only into this log line. It is not stored in the row and does not change
    // the result.
    if (!errorText.empty())
        log.DebugLvl(kFunction, 0, "Client [%s] has failed or pending with error [%s]",
                     clientName.c_str(), errorText.c_str());
    // Either an id or a name is enough. Job 7 with client 0 and name "node1" passes and is looked
    // up below, while job 7 with client 0 and an empty name is refused, as is job 0 with any
    // client.
    if (jobId <= 0 || (clientId == 0 && clientName.empty())) {
        log.DebugLvl(kFunction, 0,
                     "Given JobID[%lld] clientID [%d] clientName [%s] cannot be used to update "
                     "JMZulmarinUpdateStatus table",
                     jobId, clientId, clientName.c_str());
        return 0;
    }
    // A non-zero id is used as given and is not compared with the name.
    if (clientId == 0) {
        clientId = ClientIdByName(log, kFunction, clientName);
        if (clientId == 0)
            return 0;
    }
    int32_t jobStatus = 0;
    if (!getJobStatusForEventMsgId(event.GetMessageID(), jobStatus)) {
        log.DebugLvl(kFunction, 0, "Fail to get job status for evMsg [%d] in DB",
                     event.GetMessageID());
        return 0;
    }
    // The short name serves only the log lines, yet a status without one ends the call before the
    // row is written.
    std::string shortName;
    if (!getShortNameForJobStatus(jobStatus, shortName)) {
        log.DebugLvl(kFunction, 0, "Fail to get short name for job status [%d] in DB", jobStatus);
        return 0;
    }
    if (jm.updateZulmarinUpdateStatus(jobId, clientId, jobStatus, event, nullptr, 0,
                                      clientName.c_str())) {
        log.DebugLvl(kFunction, 1,
                     "Client status [ %s] set successfully in JMZulmarinUpdateStatus Table  for "
                     "client [ %d] [ %s ]",
                     shortName.c_str(), clientId, clientName.c_str());
        return 1;
    }
    log.DebugLvl(kFunction, 0,
                 "Failed to update the ZulmarinUpdate status for client [%s], JobId [%lld], "
                 "status [%s] in DB. Most likely the job is finished and its status can no "
                 "longer be updated.",
                 clientName.c_str(), jobId, shortName.c_str());
    return 0;
}

int fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(long long jobId, int eventId, int clientId,
                                                    const std::string& clientName,
                                                    const std::string& errorText,
                                                    const std::string& focus) {
    EvMessageContainer event;
    // Only the id is set, so the row's event carries no arguments.
    event.SetMessageID(eventId, true);
    return fnHVUpdateDBJMStatusNew(jobId, event, clientId, clientName, errorText, focus);
}

int fnHVUpdateDBJMStatus(int jobId, int jobStatus, int clientId, const std::string& clientName,
                         const std::string& errorText, const std::string& focus) {
    static const char* const kFunction = "fnHVUpdateDBJMStatus";
    // No fallback to the process focus here, unlike fnHVUpdateDBJMStatusNew: an empty focus ends
    // the call before a log exists.
    if (focus.empty())
        return 0;
    upd::server::SetFocusForCall(focus);
    EvDebug log;
    if (!OpenCallLog(log))
        return 0;
    QDManageDBForJM jm;
    jm.PopulateJMStatusList();
    if (!errorText.empty())
        log.DebugLvl(kFunction, 0,
                     "Install updates on client [%s] failed or pending with error [%s]",
                     clientName.c_str(), errorText.c_str());
    if (jobId < 1 || (clientId < 1 && clientName.empty())) {
        log.DebugLvl(kFunction, 0,
                     "Given JobID[%d] clientID [%d] clientName [%s] cannot be used to update "
                     "JMZulmarinUpdateStatus table",
                     jobId, clientId, clientName.c_str());
        return 0;
    }
    if (clientId == 0) {
        clientId = ClientIdByName(log, kFunction, clientName);
        if (clientId == 0)
            return 0;
    }
    // A working copy, because a caller may give only the id. From here on the name is used only in
    // log lines.
    std::string name = clientName;
    if (name.empty()) {
        log.DebugLvl(kFunction, 1, "ClientName is null for clientId [%d]", clientId);
        // A non-zero result means the name could not be read. The call goes on with an empty name,
        // since the row is identified by the client id.
        if (QDClient(clientId).getName(name) != 0) {
            log.DebugLvl(kFunction, 0, "Failed to get clientName for clientId [%d]", clientId);
            name.clear();
        }
    }
    // The caller's status is passed on without a lookup, and null stands where the newer form
    // passes an event and a client name.
    if (jm.updateZulmarinUpdateStatus(jobId, clientId, jobStatus, nullptr, jm.getDefaultTrelloxID(),
                                      nullptr)) {
        log.DebugLvl(kFunction, 1,
                     "Client status [ %d] set successfully in JMZulmarinUpdateStatus Table  for "
                     "client [ %d] [ %s ]",
                     jobStatus, clientId, name.c_str());
        return 1;
    }
    log.DebugLvl(kFunction, 0,
                 "Failed to update the ZulmarinUpdate status for client [%s], JobId [%d], status "
                 "[%d] in DB",
                 name.c_str(), jobId, jobStatus);
    return 0;
}
