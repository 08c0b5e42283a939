// The update server for talking to the central server from the sync-up code.
#include "src/agents/syncup/CentralServerSession.h"

#include <exception>
#include <new>
#include <string>

#include "platform/base/ClientIds.h"
#include "platform/log/EvDebug.h"
#include "platform/suite/clients/QDClient.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace upd::agents {

namespace {
using platform::base::kCentralServerClientId;
constexpr int kPlatformTypeWindows = 1;
}  // namespace

// The caller owns the returned server and has to test it for null.
std::unique_ptr<CQDPatchesUpdateDBServer> MakeCentralServerSession(uint64_t jobId, EvDebug& log,
                                                                   const char* function) {
    // A host name that cannot be read is logged but does not stop the call; the server is then
    // made with the text as it stands.
    std::string host;
    if (QDClient(kCentralServerClientId).getNetworkHostName(host) != 0)
        log.DebugLvl(function, 1, "Cannot read the network host name of the central server");
    std::unique_ptr<CQDPatchesUpdateDBServer> server;
    try {
        // The nothrow form gives null when the object itself cannot be allocated, but its
        // constructor may still throw, hence the handler as well.
        server.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            host.c_str(), 1, host.c_str(), kPlatformTypeWindows, nullptr, jobId,
            kPlatformTypeWindows, false));
    } catch (const std::exception& e) {
        log.DebugLvl(function, 0, "Cannot make the update server: %s", e.what());
    }
    // Reached after an exception too, so a throwing constructor leaves two log lines.
    if (!server)
        log.DebugLvl(function, 0, "Failed to allocate memory");
    return server;
}

}  // namespace upd::agents
