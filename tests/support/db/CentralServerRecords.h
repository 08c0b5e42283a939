// The central server's installed version in a test database, made the way the operator's commands
// make it: `upd-host client add <central> --add-packages --packages 702` records its package
// (RegisterClient), then `upd-host settings set "central version" SP24a_100_R1` stores the service
// pack on its installed-package records, at the release its client row names. No record of
// package 0 is ever written: the central server's version is read over whatever packages it has.
//
//     ASSERT_EQ(testsupport::RecordCentralVersion("SP24a_100_R1"), "");
#pragma once

#include <string>

#include "platform/base/ClientIds.h"
#include "platform/db/connection/DBConnectionPool.h"
#include "platform/suite/clients/ClientRegistration.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/SPVersion.h"
#include "src/db/operator/OperatorSettings.h"

namespace testsupport {

// The package the central server's commands record in the tests.
inline constexpr int kCentralServerPackage = 702;

// "" when the central server (client 2, registered already) runs `servicePack` (a media folder
// name) afterwards; else what went wrong.
inline std::string RecordCentralVersion(const std::string& servicePack) {
    std::string name;
    if (QDClient(platform::base::kCentralServerClientId).getName(name) != 0 || name.empty())
        return "the central server is not registered";
    platform::db::DBConnectionLease lease;
    std::string why;
    if (!lease.Acquire(&why))
        return "no database connection: " + why;
    int64_t release = 0;
    if (!upd::db::ReadCentralRelease(*lease.get(), &release, &why))
        return "cannot read the central server's release: " + why;
    ClientRegistration packages;
    packages.name = name;
    packages.releaseId = static_cast<int>(release);
    packages.packageIds = {kCentralServerPackage};
    packages.addPackagesToExisting = true;
    int id = 0;
    if (RegisterClient(packages, &id, &why) != 1 || id != platform::base::kCentralServerClientId)
        return "cannot record the central server's package: " + why;
    const _SPVersion sp(servicePack);
    long long changed = 0;
    if (!upd::db::StoreCentralVersion(*lease.get(),
                                      {release, sp.getMajorNum(), sp.getMinorNum(), servicePack},
                                      &changed, &why))
        return "cannot store the central version: " + why;
    return changed > 0 ? "" : "no installed-package record of the central server was changed";
}

}  // namespace testsupport
