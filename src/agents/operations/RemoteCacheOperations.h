// Operations on one software cache on request (delete, sync, test, database update) and the
// registration of a client as a remote cache. The update server's members of this folder are
// declared with the server (QDPatchesUpdateDBServer.h); this header holds the free functions.
//
// Every function runs on its caller's thread and keeps no state between calls.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/base/Export.h"

class DBtran;
class EvDebug;
struct SWCacheOperation;

namespace upd::agents {

// Installs the hook through which SetUpdateAgentCacheStatus reads a remote cache's working
// content configuration (src/server/hooks/RemoteCacheConfigHook.h). The shared library calls it on
// load.
void RegisterRemoteCacheConfig();

// The Windows and MSSQL appliance names of the appliance folder: each non-empty sub-folder of its
// "Windows" and "MSSQL" folders. A missing folder adds nothing.
void findAllWinSQLAppliances(const std::string& applianceFolder, std::set<std::string>& windows,
                             std::set<std::string>& mssql, EvDebug& log);
// Adds to `names` the name of each non-empty sub-folder of `folder`; files and empty folders
// are passed over. Problems are logged and end the listing.
void fillInOSSet(const std::string& folder, std::set<std::string>& names, EvDebug& log);

}  // namespace upd::agents

// Builds the request of a delete, sync, test or database-update operation for the client that
// holds the cache and sends it (the cache path and credentials from the request for a test with
// both supplied, else from the central patch directory for client 2 or the agent row). On
// failure `error` receives the client's error text. True when the client carried it out.
bool PerformSWCacheTestOperation(SWCacheOperation& request, std::string& error);

// The remote-cache role of a client (PatchUpdateAgentInfo). Exported under their bare names for
// the suite's client-management code; the caller owns the transaction (null: none, or for the
// last two one of their own) and the error text.
//
// Ends the role: the clients and client groups that use the cache are pointed back at the
// central server, the agent row, its multi-cache rows, content configuration and appliance OS
// rows are deleted. 0 done (also when the client holds no cache), -1 failure (`error` says why;
// with two agent rows nothing is changed).
UPD_EXPORT int cleanupUAInfo(uint64_t clientId, DBtran* tran, std::string& error);
// Marks the client's agent row active again (isDeleted 0). 1 done or nothing to do, 0 failure.
UPD_EXPORT int setUAAsActive(uint64_t clientId, DBtran* tran, std::string& error);
// Marks the client's agent row de-configured (isDeleted 2). 1 done or nothing to do, 0 failure.
UPD_EXPORT int setUAAsUnInstalled(uint64_t clientId, DBtran* tran, std::string& error);
