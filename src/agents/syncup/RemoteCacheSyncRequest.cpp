// A remote cache asks the central server to sync it with the central cache now (0x3C00001B,
// answered by 0x3C00001C): a sync run of the sync-up driver for the asking cache's agent row.
//
// The requester is always the client that the session's certificate names: the request body
// carries nothing that is read.
#include <string.h>

#include <string>

#include "platform/base/CZuString.h"
#include "platform/db/DBStatus.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/agents/syncup/SyncupUpdateAgents.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr int32_t kSyncDone = 0;
constexpr int32_t kSyncFailed = 1;
constexpr int32_t kSyncNotAnAgent = 2;

// The client id of the session's authenticated peer; 0 when there is none or it is not a client
// of the managed domain.
int RequesterId(CQdNetwork* network, std::string& name) {
    name = network->GetRemoteClientName();
    if (name.empty())
        return 0;
    return QDClient(name.c_str(), false).getClientId();
}

// A sync run of one remote cache, as the sync of every cache runs it.
bool SyncAgentRow(int agentRowId) {
    std::string failed, missingMedia;
    return SyncupUpdateAgents(agentRowId, failed, missingMedia, 0, true, SYNC_UPDATES, false, false,
                              {}, nullptr, nullptr, true, nullptr, SyncUpCaller_Own, "", nullptr,
                              nullptr);
}

}  // namespace

bool CQDPatchesUpdateDBServer::SyncRemoteCacheWthHV() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::SyncRemoteCacheWthHV";
    const long job = static_cast<long>(m_jobId);
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_SYNC_REMOTE_CACHE_RSP;
    if (m_network == nullptr || !setupSendData())
        return false;
    auto* reply = m_sendDatabuf.Record<QDSP_SyncRemoteCacheRsp>();
    reply->text = nullptr;
    reply->status = kSyncDone;
    bool result = true;

    std::string requesterName;
    const int clientId = RequesterId(m_network, requesterName);
    GetPatchUpdateAgentInfo_t row{};
    std::string dbError;
    const int rc =
        clientId > 0 ? ReadAgentRowOfClient(clientId, row, dbError) : platform::db::DB_NODATA;
    ::explicit_bzero(row.passwd, sizeof row.passwd);
    std::string text;
    if (rc == platform::db::DB_NODATA) {
        m_errorText = "Warning!Client is not configured to have a secondary cache";
        reply->status = kSyncNotAnAgent;
    } else if (rc != platform::db::DB_SUCCESS) {
        m_errorText = CZuString::Format(
            "Open cursor for GetPatchUpdateAgentInfo for clientId={1} with error {2}", clientId,
            dbError);
        reply->status = kSyncFailed;
        result = false;
    } else if (!SyncAgentRow(row.id)) {
        m_errorText = "Syncup failed for software cache,Check qdd.log on client and Havrel";
        reply->status = kSyncFailed;
        result = false;
    }
    if (reply->status != kSyncDone) {
        m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
        text = m_errorText.str();
        reply->text = text.data();
    }
    m_network->SetSubSystemId(static_cast<int>(m_xdrSubsystem));
    bool timedOut = false;
    m_network->SendXDRMessage(static_cast<unsigned long>(m_sendType), &m_sendDatabuf, 0, -1,
                              &timedOut);
    reply->text = nullptr;
    return result;
}
