// The procedures and cursors the layer itself provides.
#pragma once

#include <string>
#include <vector>

#include "platform/db/DBProcedureRegistry.h"

namespace platform::db::procedures {

struct BuiltinProcedure {
    std::string name;
    DBProcedureAccess access;
    DBProcedure fn;
};

std::vector<BuiltinProcedure> BuiltinProcedures();

// Cursor "getPatchUpdateAgentInfo" (inUAId, isClientId): the update agents of
// PatchUpdateAgentInfo, twelve columns ending with SWSharePath, ordered by id:
//   (0, 0)  every agent not deleted (isDeleted <> 1) and not the central server's (clientId <> 2)
//   (0, c)  the same, limited to clientId c
//   (a, 0)  the agent whose id is a, whatever isDeleted holds
//   (a, b)  the agents whose clientId is a, whatever isDeleted holds
int GetPatchUpdateAgentInfo(DBProcedureCall& call);

// Cursor "getPatchInfo" (ClientId, AppTypeId): the client's operating system (0 when the client
// has no row), the package of the application type on it (simGetPackageIDFromAppType, 0 when
// none), then the client's installed-package rows of that package, newest (highest ID) first:
// HighestSP, SPMinorVersion, Baseline, AdditionalPatches and MissingPatches ("None" when null).
int GetPatchInfo(DBProcedureCall& call);

// Procedure "simGetPackageIDFromAppType" (AppTypeId, simOperatingSystemId): one row with the
// package id of the application type on that operating system from simAppTypeToPackage; a row
// for the exact operating system wins over a row for operating system 0 (any); no row when none.
int SimGetPackageIDFromAppType(DBProcedureCall& call);

}  // namespace platform::db::procedures
