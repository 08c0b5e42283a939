// What the appliance steps share about the two ends of an exchange: the central server's and a
// remote cache's identity (UpdatePatches::RemClientInfo), the remote-machine server built for a
// remote cache, and the attach to it.
#pragma once

#include <memory>
#include <string>

#include "platform/msg/classes/UpdatePatchesCacheOp.h"

class CQDPatchesUpdateDBServer;
class EvDebug;

namespace upd::layout::appliance {

// The central server always names release id 16 towards remote caches.
inline constexpr int kCentralReleaseId = 16;

// The central server's identity from its mangled host name and patch directory; false (logged
// at level 0 with `tag`) when either cannot be read.
bool BuildCentralIdentity(EvDebug& log, const char* tag, long job,
                          UpdatePatches::RemClientInfo& central);

// What the appliance steps read of a remote cache's client.
struct RemoteCacheFacts {
    std::string clientName;   // "" when unreadable (logged)
    std::string logName;      // the name shown in log lines
    std::string mangledHost;  // the mangled network host name
    unsigned platformTypes = 0;
};
RemoteCacheFacts ReadRemoteCacheFacts(EvDebug& log, const char* tag, long job, int clientId);

// A remote-machine update server for the remote cache: acting as the central server's mangled
// host name, no session of its own yet, the caller's job id, no connect retry.
std::unique_ptr<CQDPatchesUpdateDBServer> MakeRemoteCacheServer(
    const UpdatePatches::RemClientInfo& central, const RemoteCacheFacts& facts, uint64_t jobId);

// Gives `server` a fresh session of its own (compression off) and attaches it to the remote
// cache; false, logged and for a session that cannot be made also written as the cache's job
// status, otherwise. `announce` logs the connection attempt first.
bool GiveSessionAndAttach(CQDPatchesUpdateDBServer& server, const char* tag, int clientId,
                          const std::string& logName, bool announce);

// The connection steps of the appliance pushes and questions: the attach names and buffers, then
// GiveSessionAndAttach with the announcement.
bool ConnectToRemoteCache(CQDPatchesUpdateDBServer& server, const char* tag,
                          const UpdatePatches::RemClientInfo& remote, std::string& logName);

}  // namespace upd::layout::appliance
