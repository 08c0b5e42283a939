// The identity helpers of PlatformIdentity.h that look clients up in the database.
#include "platform/base/ClientIds.h"
#include "platform/log/EvDebug.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "platform/suite/clients/QDClient.h"
#include "src/shared/identity/PlatformIdentity.h"

namespace {

// The central server's own client.
using platform::base::kCentralServerClientId;

}  // namespace

bool GetHVActiveNodeClientId(unsigned long& clientId) {
    // Set before anything is read, so the early return below already carries the central server's
    // id.
    clientId = kCentralServerClientId;
    std::string nodeName;
    if (QDPlatformInfo::getRegStringFromAbsPath(
            GetProductKey().c_str(), platform::settings::kPhysicalNodeNameValue, &nodeName) == 0) {
        return true;  // not a clustered server
    }
    const QDClient node(nodeName.c_str(), false, nullptr);
    // Id 0 means that no client was found under the configured name. The caller still gets a
    // usable id, and only the false result tells this case from a server without a physical node.
    if (node.getClientId() == 0) {
        EvDebug().Debug("GetHVActiveNodeClientId", "Failed to get Havrel active node's client Id");
        clientId = kCentralServerClientId;
        return false;
    }
    clientId = static_cast<unsigned long>(node.getClientId());
    return true;
}

int getHVReleaseID() {
    int releaseId = 0;
    const QDClient server(kCentralServerClientId, nullptr);
    // The status decides, not the variable: whatever a failed read left in releaseId is dropped
    // and 0 is returned.
    return server.getReleaseId(releaseId) == 0 ? releaseId : 0;
}
