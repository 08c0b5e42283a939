// The plain exported entry points through which the host processes enter the update library.
//
// The network entry and the maintenance entries have C linkage: the host looks them up by their
// bare names (dlsym), so their symbols carry no parameter types. The helpers below them keep
// C++ linkage. Every entry runs on the caller's thread, builds what it needs and returns when the
// work is done; none throws.
#pragma once

#include <cstdint>
#include <string>

#include "src/server/ServerExport.h"

class CQdNetwork;
class DBtran;

extern "C" {

// Serves one incoming connection: one XDR request, or XML requests for as long as the session
// stays good. True when the last message was served. The session stays the caller's.
UPD_SERVER_EXPORT bool RemoteSPUpdateMessageHandler(CQdNetwork* network, uint64_t jobId);

// Synchronise the central software cache into the database; `clientName` (null: none) becomes the
// platform focus first.
UPD_SERVER_EXPORT bool SyncCacheAndDB(const char* clientName, bool flag, int mode);
UPD_SERVER_EXPORT bool SyncCacheAndDB_2(const char* clientName, bool flag, int mode);
// Synchronises every update agent with the central cache; the strings receive the caches that
// failed.
UPD_SERVER_EXPORT bool SyncCacheAndUA(std::string& failed, std::string& failedSecond);
// Recompute baseline status: all clients, one client and application type, one client, the
// clients of one update agent.
UPD_SERVER_EXPORT bool UpdateBaselineStatus();
UPD_SERVER_EXPORT bool UpdateBaselineStatusForAppType(int clientId, int simPackageId, DBtran* tran);
UPD_SERVER_EXPORT bool UpdateBaselineStatusForClient(int clientId, bool flag);
UPD_SERVER_EXPORT bool UpdateBaselineStatusForUA(int updateAgentId, bool flag, DBtran* tran);
// Closes every pooled database connection.
UPD_SERVER_EXPORT void DBConnPoolDisconnectAll();

}  // extern "C"

// Converts the central software cache's layout.
UPD_SERVER_EXPORT bool fnConvertCache(bool a, bool b, bool c);

// The XML dispatcher: receives one XML request from the session, runs the handler of its tag and
// cleans up. False when its log cannot be opened (nothing received), when nothing could be
// received, or when the handler failed.
UPD_SERVER_EXPORT bool LocalAUJobReqHandler(CQdNetwork* network, uint64_t jobId);
