// The first of the two questions an update agent (a remote software cache) asks the central
// server over XDR: its cache settings with what its cache must hold (0x3C000017, answered by
// 0x3C000018). The second, a sync of its cache with the central one now (0x3C00001B), runs the
// sync-up driver and is answered with it (src/agents/syncup/RemoteCacheSyncRequest.cpp).
//
// The requester is always the client that the session's certificate names: the request bodies
// carry nothing that is read. The cache settings carry the agent's stored password, so they are
// answered only to the agent whose row they come from, over that agent's own authenticated
// session; the password stays in its stored (encrypted) form until the reply is sent, is wiped
// right after and is never logged.
#include <string.h>

#include <array>
#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/ClientIds.h"
#include "platform/base/SafeString.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/net/CQdNetwork.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/packages/QDUpdates.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/StoredPassword.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using platform::base::kCentralServerClientId;
constexpr int32_t kCacheInfoAnswered = 0;
constexpr int32_t kCacheInfoFailed = 1;

// The stored row of one agent: the password column in its stored form, as the cursor gave it.
using StoredAgentRow = GetPatchUpdateAgentInfo_t;

// Holds a clear-text password for the time of one send and wipes it when it goes.
class ClearPassword {
  public:
    explicit ClearPassword(const char* stored) {
        strncpy_s(m_text.data(), m_text.size(), stored, m_text.size() - 1);
        m_revealed =
            upd::db::RevealPassword("GetPatchUpdateAgentInfo", m_text.data(), m_text.size());
    }
    ~ClearPassword() { ::explicit_bzero(m_text.data(), m_text.size()); }
    ClearPassword(const ClearPassword&) = delete;
    ClearPassword& operator=(const ClearPassword&) = delete;
    // Null for an empty password, as for every empty column of the reply.
    char* get() { return m_text[0] != '\0' ? m_text.data() : nullptr; }
    // False when a stored password did not decrypt: the text is then empty, not the password.
    bool revealed() const { return m_revealed; }

  private:
    std::array<char, sizeof(StoredAgentRow::passwd)> m_text{};
    bool m_revealed = true;
};

// A copy of a text column for the reply: null when the column is empty.
char* ReplyText(std::string& copy) {
    return copy.empty() ? nullptr : copy.data();
}

// The client id of the session's authenticated peer; 0 when there is none or it is not a client
// of the managed domain.
int RequesterId(CQdNetwork* network, std::string& name) {
    name = network->GetRemoteClientName();
    if (name.empty())
        return 0;
    return QDClient(name.c_str(), false).getClientId();
}

}  // namespace

bool CQDPatchesUpdateDBServer::GetUACacheProp() {
    static const char* const kFunction = "CQDPatchesUpdateDBServer::GetUACacheProp";
    const long job = static_cast<long>(m_jobId);
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP;
    if (m_network == nullptr || !setupSendData())
        return false;
    auto* reply = m_sendDatabuf.Record<QDSP_GetRemoteCacheInfoRsp>();
    reply->status = kCacheInfoAnswered;

    std::string requesterName;
    const int clientId = RequesterId(m_network, requesterName);

    UpdatesAtCache contents;
    QDUpdateCache cache(m_jobId, upd::db::GetIsUsingNewDownload());
    cache.InitCacheInfo(&contents);

    std::string cachePath, userName, errorText;
    // Sends the reply as it stands; its send's outcome is not checked.
    auto send = [&] {
        m_network->SetSubSystemId(static_cast<int>(m_xdrSubsystem));
        bool timedOut = false;
        m_network->SendXDRMessage(static_cast<unsigned long>(m_sendType), &m_sendDatabuf, 0, -1,
                                  &timedOut);
    };
    // Answers status 1 with m_errorText and no settings.
    auto refuse = [&] {
        errorText = m_errorText.str();
        reply->status = kCacheInfoFailed;
        reply->errorText = errorText.data();
        send();
        reply->errorText = nullptr;
        return false;
    };
    StoredAgentRow row{};
    bool isAgent = false;
    bool osTypesRead = false;
    if (clientId == kCentralServerClientId) {
        QDUpdates updates;
        updates.SetIsCopyToCashSession(true);
        cachePath = updates.GetDownloadConfig(false).GetLocalCache();
        osTypesRead = GetUpdateOsTypesFromClientList("0", &contents);
    } else {
        std::string dbError;
        const int rc =
            clientId > 0 ? ReadAgentRowOfClient(clientId, row, dbError) : platform::db::DB_NODATA;
        // The row must be the requester's own: only that agent may learn its credentials.
        if (rc != platform::db::DB_SUCCESS || row.clientId != clientId) {
            m_errorText = CZuString::Format(
                "Failed to read UpdateAgent Info for clientId[{1}]."
                "ErrorCode {2}",
                clientId, rc);
            m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
            if (!dbError.empty())
                m_log.DebugLvl(kFunction, 0, job, "Database error: %s", dbError.c_str());
            return refuse();
        }
        isAgent = true;
        cachePath = row.cachePath;
        userName = row.username;
        osTypesRead = GetUpdateOsTypesForUA(row.id, contents, 0, false);
    }
    // Without the operating systems the agent would be told that its cache must hold nothing.
    if (!osTypesRead) {
        m_errorText = CZuString::Format(
            "Failed to find the operating systems that the cache of clientId[{1}] must hold",
            clientId);
        m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
        return refuse();
    }

    // Decrypted for this send only, and only for the agent the row belongs to. A stored password
    // this instance's key cannot read is a failure: answered as none with status 0, the agent
    // would take "no password" for its settings.
    ClearPassword password(isAgent ? row.passwd : "");
    ::explicit_bzero(row.passwd, sizeof row.passwd);
    if (!password.revealed()) {
        m_errorText = CZuString::Format(
            "The stored password of the cache of clientId[{1}] cannot be decrypted with this "
            "instance's password key",
            clientId);
        m_log.DebugLvl(kFunction, 0, job, "%s", m_errorText.c_str());
        return refuse();
    }
    reply->cachePath = ReplyText(cachePath);
    reply->userName = ReplyText(userName);
    cache.CacheStruct_Message(&contents, &reply->cache);
    m_log.DebugLvl(kFunction, 1, job, "calling sendMessage with QDSP_GetRemoteCacheInfoRsp.");
    {
        reply->password = password.get();
        send();
        reply->password = nullptr;
    }
    cache.FreeCacheMessage(&reply->cache);
    reply->cachePath = nullptr;
    reply->userName = nullptr;
    return true;
}

bool CQDPatchesUpdateDBServer::GetHVCacheProp(std::string&, UpdatesAtCache&) {
    return true;
}
