// The working content configuration of a remote cache is computed by the remote-cache code, which
// sits above the update server and the bookkeeping. SetUpdateAgentCacheStatus (bookkeeping) reaches
// it through this hook, which the remote-cache code installs when the shared library is loaded
// (src/AgentsOnLoad.cpp) and tests install themselves. Without a hook the configuration counts as
// unreadable.
#pragma once

class CQDPatchesUpdateDBServer;
namespace EVGui {
class PatchUAContentConfigs;
}
namespace UpdatePatches {
class QDApplianceOSInfoList;
}

namespace upd::server {

// Fills the configuration and appliance OS list of the remote cache of `clientId`; false when
// they cannot be computed.
using RemoteCacheConfigHook = bool (*)(CQDPatchesUpdateDBServer& server, int clientId,
                                       EVGui::PatchUAContentConfigs& configs,
                                       UpdatePatches::QDApplianceOSInfoList& applianceOSes);

// Installs the hook (null removes it). Set before the first request, as the library loads.
void SetRemoteCacheConfigHook(RemoteCacheConfigHook hook);
RemoteCacheConfigHook GetRemoteCacheConfigHook();

}  // namespace upd::server
