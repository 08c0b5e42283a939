// The legacy request to an older-release remote cache (0x3C000010, reply 0x3C000011): read its
// contents, delete updates, return INI records, check its service packs; and the exported reader
// of a remote cache's contents built on it.
#include <strings.h>

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/agent/RequestSecret.h"
#include "src/agents/syncup/SWAgentCacheContents.h"
#include "src/cache/CacheOpcode.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

using platform::base::kCentralServerClientId;
// Counted without the terminating null, so the buffer for the name is one longer.
constexpr std::size_t kLongestHostName = 1023;
constexpr int kUnixPlatformBit = 4;
constexpr int kAltPlatformBit = 2;

// Frees the listing record of the request when the call ends, whatever the way.
class CacheRecordHolder {
  public:
    // Borrows both the cache and the record. It has to be declared after the cache, so that it is
    // destroyed while the cache can still free the record.
    CacheRecordHolder(QDUpdateCache& cache, QDSP_UpdatesAtCache* record)
        : m_cache(cache), m_record(record) {}
    ~CacheRecordHolder() {
        if (m_record != nullptr)
            m_cache.FreeCacheMessage(m_record);
    }
    // A copy would free the same record a second time.
    CacheRecordHolder(const CacheRecordHolder&) = delete;
    CacheRecordHolder& operator=(const CacheRecordHolder&) = delete;

  private:
    QDUpdateCache& m_cache;
    QDSP_UpdatesAtCache* m_record;
};

}  // namespace

// Builds the request in the send buffer, sends it and, for the three operations that answer with a
// listing, decodes the reply into the caller's listing. That listing is therefore input, output or
// both, depending on the operation: a deletion only sends it, GetCacheInfo only fills it, and the
// INI and integrity operations do both. For the other operations true says only that the network
// exchange succeeded.
bool CQDPatchesUpdateDBServer::ManageRemoteCache(CacheProp* cacheProp, UpdatesAtCache* listing,
                                                 int opCode) {
    static const char* const kTag = "[ManageRemoteCache]";
    const long job = static_cast<long>(m_jobId);
    if (m_localHostName.empty()) {
        m_log.DebugLvl(kTag, 0, job, "Null Local Host name passed");
        return false;
    }
    if (cacheProp == nullptr || listing == nullptr) {
        m_log.DebugLvl(kTag, 0, job, "No cache or listing given for operation [%d]", opCode);
        return false;
    }
    // A failure of either buffer is not reported here; it leaves the request null below, where it
    // is logged together with the other set-up failures.
    const bool prepared = setupSendData() && setupReceiveData();
    SetRemoteAttachNames();
    m_xdrSubsystem = kXdrSubsystem;
    m_sendType = QDSP_MSG_REMOTE_CACHE_REQ;
    m_expectedReplyType = QDSP_MSG_REMOTE_CACHE_RSP;
    auto* request = prepared ? m_sendDatabuf.Record<QDSP_RemoteCacheReq>() : nullptr;
    if (request == nullptr || !ReplaceOwnedNetwork()) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory.");
        return false;
    }

    // The request holds bare pointers into these local copies, so they have to live until
    // networkOperations has returned. Empty texts are sent as null.
    std::string path = cacheProp->m_cachePath;
    std::string user = cacheProp->m_userName;
    upd::agents::RequestSecret password(cacheProp->m_password);
    request->cachePath = path.empty() ? nullptr : path.data();
    request->userName = user.empty() ? nullptr : user.data();
    request->password = password.get();
    request->opCode = static_cast<uint32_t>(opCode);
    request->jobId = m_jobId;

    QDUpdateCache cache(m_jobId, IsFolderStructUsed());
    // Set up before the record is filled, so that a conversion that fails halfway is cleaned up as
    // well.
    CacheRecordHolder holder(cache, &request->cache);
    UpdatesAtCache empty;
    cache.InitCacheInfo(&empty);
    // GetCacheInfo sends an empty listing, because the caller's listing serves only to take the
    // answer; whatever it holds beforehand is not sent.
    if (!cache.CacheStruct_Message(opCode == CacheOp_GetCacheInfo ? &empty : listing,
                                   &request->cache)) {
        m_log.DebugLvl(kTag, 0, job, "Failed to allocate memory.");
        return false;
    }

    if (!networkOperations(static_cast<int>(m_jobId), 0)) {
        m_log.DebugLvl(kTag, 0, job,
                       "Remote cache operation [%d] on [%s] failed on remote machine [%s]", opCode,
                       cacheProp->m_cachePath.c_str(), m_remoteHostName.c_str());
        return false;
    }
    // Only these three operations go on to the reply's listing. A new operation that returns one
    // has to be added here, or its caller gets true with no reply decoded.
    if (opCode != CacheOp_GetCacheInfo && opCode != CacheOp_GetCacheINIInfo &&
        opCode != CacheOp_CheckSPIntegrity)
        return true;
    auto* reply = m_receiveDatabuf.Record<QDSP_RemoteCacheRsp>();
    // A reply whose listing breaks its bounds is no answer: the listing is left reset.
    if (reply == nullptr || !cache.Message_CacheStruct(&reply->cache, listing)) {
        m_log.DebugLvl(kTag, 0, job,
                       "The reply of remote machine [%s] to operation [%d] carries no usable "
                       "cache listing",
                       m_remoteHostName.c_str(), opCode);
        return false;
    }
    return true;
}

namespace {

// The agent row of `agentId` with its password in the stored form; 0 when found.
int ReadAgentRow(int agentId, GetPatchUpdateAgentInfo_t& row) {
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(agentId, 0);
    int counter = 0;
    const int rc = getNextRow(&cursor, &counter, -1, 0);
    // The row is copied out while the cursor that holds it still exists. On any other result the
    // caller's row is left as it was.
    if (rc == platform::db::DB_SUCCESS)
        row = *cursor.CDBCursor::getDataPtr();
    return rc;
}

}  // namespace

// Gathers what a request needs outside a sync run (local host name, agent row, cache path and a
// server of its own with job id 0) and then calls ManageRemoteCache. False means that one of these
// steps or the request itself failed.
bool GetSWAgentCacheContents(int agentId, UpdatesAtCache& listing) {
    static const char* const kTag = "GetSWAgentCacheContents";
    EvDebug log;
    std::array<char, kLongestHostName + 1> hostName{};
    // Success is 1 for this call, unlike getNetworkHostName below, where it is 0. An empty name is
    // refused as well, since ManageRemoteCache cannot work without a local host name.
    if (QDPI_Havrel::getHavrelHostName(hostName.data(), hostName.size()) != 1 ||
        hostName[0] == '\0') {
        log.DebugLvl(kTag, 0, "getHavrelHostName failed !!!");
        return false;
    }
    GetPatchUpdateAgentInfo_t row;
    const int rc = ReadAgentRow(agentId, row);
    if (rc != platform::db::DB_SUCCESS) {
        log.DebugLvl(kTag, 0, "Cannot read the update agent row [%d]: %d", agentId, rc);
        return false;
    }
    QDClient client(static_cast<int>(row.clientId));
    const int platformTypes = static_cast<int>(client.getORdPlatformTypes(false, nullptr));
    std::string remoteHost;
    if (client.getNetworkHostName(remoteHost) != 0)
        log.DebugLvl(kTag, 1, "Cannot read the network host name of client [%d]",
                     static_cast<int>(row.clientId));

    std::string cachePath;
    // For the central server the cache path comes from the global parameter, not from its agent
    // row.
    if (row.clientId == kCentralServerClientId) {
        if (QDGlobalParam::getHavrelPatchDirectory(cachePath) != 0) {
            log.DebugLvl(kTag, 0, "Failed to get HV cache directory path");
            return false;
        }
    } else {
        cachePath = row.cachePath;
    }
    // Covers both sources: a successful read of the parameter and an agent row may each still give
    // an empty path.
    if (cachePath.empty()) {
        log.DebugLvl(kTag, 0, "Cache path cannot be empty for this operation");
        return false;
    }

    std::unique_ptr<CQDPatchesUpdateDBServer> server;
    try {
        // The masks pass on the bit itself and not 0 or 1: platform types 6 give 4 and 2, platform
        // types 1 give 0 and 0.
        server.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            hostName.data(), 1, remoteHost.c_str(), platformTypes & kUnixPlatformBit, nullptr, 0,
            platformTypes & kAltPlatformBit, false));
    } catch (const std::exception& e) {
        log.DebugLvl(kTag, 0, "Cannot make the update server: %s", e.what());
    }
    if (!server) {
        log.DebugLvl(kTag, 0, "Failed to allocate memory");
        return false;
    }
    CacheProp prop;
    prop.m_cachePath = cachePath;
    prop.m_userName = row.username;
    prop.m_password = row.passwd;  // the stored form; decrypted for the request only
    const bool result = server->ManageRemoteCache(&prop, &listing, CacheOp_GetCacheInfo);
    // Wipes this copy once the request no longer needs it, whether the request succeeded or not.
    // explicit_bzero is used because a plain memset just before the string is destroyed may be
    // optimized away.
    if (!prop.m_password.empty())
        ::explicit_bzero(prop.m_password.data(), prop.m_password.size());
    return result;
}
