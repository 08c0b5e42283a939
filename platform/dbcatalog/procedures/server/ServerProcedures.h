// The cursors and procedures that the update server's request entry points read a
// client's patch level and questions about a client through.
//
// Each body runs portable SQL on the caller's connection; the writing ones run atomically
// (DBProcedureRegistry.h). Inputs are taken in the bindings' order. Procedures whose callers take
// any status but 0 as a failure answer exactly one row; procedures without output columns answer
// none (a fetch then gives 100). Bad input (an unknown operation, a text that is not the expected
// XML document) fails the call with a reason and changes nothing.
#pragma once

#include <span>

#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/BuiltinProcedures.h"

namespace platform::db::procedures {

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

// "GetSilServerForSilClient" (GetSilServerForSilClientReq XML) -> o_silOutput: a
// GetSilTypeForClientResp whose silType is the client's "SilType" property (0 when unset).
int GetSilServerForSilClient(DBProcedureCall& call);

// "IsForceClientSideDownloadSet" (IsForceClientSideDownloadSetReq XML) -> o_outxml: an
// IsForceClientSideDownloadSetResp whose flag is the client's "ForceClientSideDownload"
// property (0 when unset).
int IsForceClientSideDownloadSet(DBProcedureCall& call);

// Every procedure and cursor of this group, under its database object name.
inline constexpr BuiltinProcedure kServerProcedures[] = {
    {"getPatchUpdateAgentInfo", DBProcedureAccess::ReadOnly, GetPatchUpdateAgentInfo},
    {"getPatchInfo", DBProcedureAccess::ReadOnly, GetPatchInfo},
    {"simGetPackageIDFromAppType", DBProcedureAccess::ReadOnly, SimGetPackageIDFromAppType},
    {"GetSilServerForSilClient", DBProcedureAccess::ReadOnly, GetSilServerForSilClient},
    {"IsForceClientSideDownloadSet", DBProcedureAccess::ReadOnly, IsForceClientSideDownloadSet},
};

}  // namespace platform::db::procedures
