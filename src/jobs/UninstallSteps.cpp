// The steps that the Windows and Unix uninstall members share: the start event, the job
// manager's stop request, the session to the client's patch library and its release.
#include "platform/net/CQdNetwork.h"
#include "platform/suite/jobs/QDJobCtrlClient.h"
#include "src/server/JobStatusReporting.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/JobEventIds.h"

bool CQDPatchesUpdateDBServer::RaiseUninstallEvent(int clientId, int32_t event) {
    m_eventMessage.SetMessageID(event, true);
    return fnHVUpdateDBJMStatusNew(static_cast<long long>(m_jobId), m_eventMessage, clientId, "",
                                   "", "") == 1;
}

bool CQDPatchesUpdateDBServer::StartUninstall(int clientId) {
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_connectWithRetry = true;
    return RaiseUninstallEvent(clientId, upd::events::kEventUninstallStarted);
}

bool CQDPatchesUpdateDBServer::UninstallQuitRequested(bool& quit) {
    if (m_jobControl != nullptr && m_jobControl->checkQuitFlag() == 1) {
        quit = true;
        return true;
    }
    return false;
}

bool CQDPatchesUpdateDBServer::ConnectForUninstall(int clientId, bool unixSpelling,
                                                   bool olderClient) {
    const char* function = "ConnectForUninstall";
    const long job = static_cast<long>(m_jobId);
    if (!ReplaceOwnedNetwork()) {
        m_log.DebugLvl(function, 0, job, "%s",
                       unixSpelling && olderClient ? "Failed to allocate memory."
                                                   : "Failed to allocate memory");
        RaiseUninstallEvent(clientId, upd::events::kEventNoMemory);
        return false;
    }
    m_network->SetDataCompression(false);
    if (!m_network->IsConnected() && !dllConnectWithRetry()) {
        if (unixSpelling)
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach ,check if services are down on client [%d]", clientId);
        else
            m_log.DebugLvl(function, 0, job,
                           "Failed to attach ,check if services are down on client");
        RaiseUninstallEvent(clientId, upd::events::kEventUninstallAttachFailed);
        return false;
    }
    return true;
}

void CQDPatchesUpdateDBServer::ReleaseUninstallSession() {
    if (m_network.owns())
        m_network.Reset();
}
