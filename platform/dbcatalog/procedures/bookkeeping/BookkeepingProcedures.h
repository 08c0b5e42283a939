// The procedures that keep the records of what clients have installed: update INI information,
// installed-update summaries and the appliance operating systems of clients.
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

// "SetPatchINIInfoNew" (release, OS, SetUpdateINI XML) -> rows. For each PatchInformation: add
// or replace the PatchINI row of (release, OS, update number) with name, alias, packages, reboot
// packages, space, jar flag and flags; its service-pack text, unless "0", joins the row's
// Servicepacks list. Obsoletes and Requires are kept. The database numbers new rows. rows: the
// updates stored.
int SetPatchINIInfoNew(DBProcedureCall& call);

// "GetPatchINIInfo" (update name, 0, release, OS, service pack, 0) -> the row of the update
// (by its number, or by name when it has none) for that release and OS; no row when unknown.
// The service-pack input does not narrow the search (one row per update, release and OS).
int GetPatchINIInfo(DBProcedureCall& call);

// "DeleteServicePackINIInfo" (release, OS, service pack) -> rupdateCount. Takes the service pack
// out of the Servicepacks list of every PatchINI row of that release and OS; a row that belonged
// to that service pack alone is deleted. Always one row: the rows changed or deleted (0 when
// none).
int DeleteServicePackINIInfo(DBProcedureCall& call);

// "SetInstalledUpdateSummary" (client, package, operation, SP major, SP minor, additional,
// missing), no output columns: stores the summary of (client, package) in
// SimInstalledUpdateSummary, replacing the earlier one.
int SetInstalledUpdateSummary(DBProcedureCall& call);

// "UpdateVersionStringProp" (client, 0 for all) -> rcount. Recomputes the client properties
// "VersionInfo" (the release name of the client's release, e.g. "11.0.0") and
// "VersionAndPatchInfo" (that name and, when the client has installed-package records, the
// highest feature release and the additional updates of its newest record: "11.0.0 SP24a
// (12,13)"). rcount: the clients done (0 for an unknown client).
int UpdateVersionStringProp(DBProcedureCall& call);

// "TM_HasOSCTask" (1, 1, client, 1) -> noTasks: the client's enabled rows of
// TM_OSCUpgradeSchedule. The other three inputs select nothing.
int TM_HasOSCTask(DBProcedureCall& call);

// "PatchVerifySource" (source client name, destination client name) -> oIsSourceClientRC,
// oDestinationInstallDir, oIsVUZProxy. 1 when the source has an update-agent row that is not
// deleted and that row serves the destination (ServingAgentOfClient); the destination's
// "Install Directory" property; 1 when the source's "IsVUZProxy" property is 1. Unknown names
// give 0, "" and 0.
int PatchVerifySource(DBProcedureCall& call);

// "GetPatchLevelOfClientsInCloud" (cloud id) -> one row per client of the cloud
// (APP_CloudClient) and application type of its newest installed-package records: oClientId,
// oAppTypeId, oHighestSP, oAdditionalUpdates, oMissingUpdates (as stored, null stays null),
// oSPMinorVersion, oError 0, oErrorStr null. Records whose package has no application type are
// left out. Ordered by client and application type.
int GetPatchLevelOfClientsInCloud(DBProcedureCall& call);

// "SetPatchApplianceOS" (remote cache client, mode, QDApplianceOSInfoList XML) -> rcount.
//   mode 1: each listed appliance OS (type, name) of the client is marked present
//           (bExistInCache 1), added when missing;
//   mode 2, 3: every appliance OS row of the client is deleted (the list is not read);
//   mode 4: each listed appliance OS of the client is marked not present (bExistInCache 0).
// rcount: the rows changed. Any other mode fails.
int SetPatchApplianceOS(DBProcedureCall& call);

// "GetPatchApplianceOSValidity" (remote cache client, type, name) -> isOSValid: 1 when that
// appliance OS is marked present for the client, else 0.
int GetPatchApplianceOSValidity(DBProcedureCall& call);

// Every procedure and cursor of this group, under its database object name.
inline constexpr BuiltinProcedure kBookkeepingProcedures[] = {
    {"SetPatchINIInfoNew", DBProcedureAccess::Writes, SetPatchINIInfoNew},
    {"GetPatchINIInfo", DBProcedureAccess::ReadOnly, GetPatchINIInfo},
    {"DeleteServicePackINIInfo", DBProcedureAccess::Writes, DeleteServicePackINIInfo},
    {"SetInstalledUpdateSummary", DBProcedureAccess::Writes, SetInstalledUpdateSummary},
    {"UpdateVersionStringProp", DBProcedureAccess::Writes, UpdateVersionStringProp},
    {"TM_HasOSCTask", DBProcedureAccess::ReadOnly, TM_HasOSCTask},
    {"PatchVerifySource", DBProcedureAccess::ReadOnly, PatchVerifySource},
    {"GetPatchLevelOfClientsInCloud", DBProcedureAccess::ReadOnly, GetPatchLevelOfClientsInCloud},
    {"SetPatchApplianceOS", DBProcedureAccess::Writes, SetPatchApplianceOS},
    {"GetPatchApplianceOSValidity", DBProcedureAccess::ReadOnly, GetPatchApplianceOSValidity},
};

}  // namespace platform::db::procedures
