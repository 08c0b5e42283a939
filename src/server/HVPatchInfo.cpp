// The central server's installed version: the update server's members GetHVPatchInfo, read from
// the installed-package records of client 2 through the install manager's database reader.
#include <memory>
#include <new>

#include "platform/suite/packages/QDSimPackages.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

constexpr int kCentralServerClientId = 2;

}  // namespace

bool CQDPatchesUpdateDBServer::GetHVPatchInfo(FullVersion& version) {
    std::unique_ptr<QdInstallManagerDBReader> reader(new (std::nothrow)
                                                         QdInstallManagerDBReader(nullptr));
    if (!reader)
        return false;
    if (reader->GetClientPackageFullVersion(kCentralServerClientId, 0, version) != 0) {
        m_log.DebugLvl("GetHVPatchInfo", 0, "Failed to get the Feature Release level for HV");
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::GetHVPatchInfo(_SPVersion& version) {
    FullVersion full;
    const bool found = GetHVPatchInfo(full);
    version = _SPVersion(full);
    return found;
}
