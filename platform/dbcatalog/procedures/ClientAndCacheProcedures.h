// The procedures behind the bindings of clients, update agents, multi-cache and update INI
// information, client summaries and remote caches. Each runs portable SQL on the caller's
// connection; the writing ones run atomically (DBProcedureRegistry.h). Inputs are taken in the
// bindings' order. Unless said otherwise a procedure answers exactly one row, so that callers that
// treat anything but 0 as failure see success; procedures without output columns answer none (a
// fetch then gives 100). Bad input (an unknown operation, a text that is not the expected XML
// document) fails the call with a reason and changes nothing.
#pragma once

#include <vector>

#include "platform/dbcatalog/procedures/BuiltinProcedures.h"

namespace platform::db::procedures {

// Every procedure below, for BuiltinProcedures().
std::vector<BuiltinProcedure> ClientAndCacheProcedures();

// --- Multi-cache information (PatchMultiCache; service-pack versions in PatchSPVersion) -------

// "SetPatchMultiCacheInfo" (client, release, OS, service pack, additional updates, operation,
// transaction id, revision id, name) -> rupdateCount.
//   operation 2: add or replace the row of (client, release, OS): HighestSP = the service-pack
//                text as given, AddUpdates, IsSPValid 1, and SPVersionId naming the version
//                (release, major, minor, transaction, revision, name) when the transaction or
//                revision id is set;
//   operation 3: the same, but an existing row keeps its IsSPValid (a hotfix-only sync and the
//                old-release walk do not re-check the service pack);
//   operation 0: delete the rows of the client (0: every cache but the central server's, client
//                2), narrowed to the release and OS when not 0, to the service pack when its text
//                is not empty (short or full form, compared by major and minor), and to its
//                transaction and revision when both are set. Always one row: the rows deleted.
//   any other operation fails.
int SetPatchMultiCacheInfo(DBProcedureCall& call);

// "PatchSetUpdateAgentCacheDetails" (CacheOpReq XML, client id) -> oErrorCode. Replaces every
// PatchMultiCache row of the cache by one row per release (FilesForRel) and OS (FilesForOS) of
// the document's field 7: HighestSP the short service-pack text of the release's SPVersion (or
// of its folder name), AddUpdates the update numbers of the loose-update files, IsSPValid 1. An
// empty list leaves the cache without rows. oErrorCode 0.
int PatchSetUpdateAgentCacheDetails(DBProcedureCall& call);

// "SetSPIntegrityFlag" (client, release, OS, SP major, SP minor (number or letter code),
// transaction, revision, name, valid flag) -> o_errorCode, o_infoString. For a side with a
// service pack (major above 0): add or replace its row with that service pack and IsSPValid 1
// when the flag is 1, else 0; AddUpdates are kept. A side without one is left as it is (a blank
// row written before stays). o_errorCode 0.
int SetSPIntegrityFlag(DBProcedureCall& call);

// "PatchGetMultiCacheValidityForSide" (client, release, OS, SP major, SP minor, transaction,
// revision) -> isSPValid: 1 when the side's row holds that service pack (major and minor; also
// transaction and revision when both are given and the row names its version) with IsSPValid 1,
// else 0.
int PatchGetMultiCacheValidityForSide(DBProcedureCall& call);

// --- Update INI information (PatchINI) ------------------------------------------------------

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

// "PatchInputXmlConfigIni" (CacheUpdateRequest XML), no output columns. For each CacheUpdateInfo
// in order and each MediaSet of it, the central cache's side (release, OS, service pack, update
// pack):
//   operation 1: the side is stored in PatchCacheContent (packages and update numbers), its
//                updates are stored as PatchINI rows as SetPatchINIInfoNew does, and the central
//                server's PatchMultiCache row of that release and OS names the highest service
//                pack held;
//   operation 0: the side is removed; the PatchMultiCache row, when it named that service pack,
//                then names the highest side still held, or is deleted.
int PatchInputXmlConfigIni(DBProcedureCall& call);

// --- Client summaries ---------------------------------------------------------------------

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

// --- Remote caches --------------------------------------------------------------------------

// "GetUAAssocClAndPkgList" (remote cache client, 0, 2) -> one row per release, update OS and
// binary set of the clients that the cache's update agent serves: UAClientId, releaseId,
// updateOSId, binarySetId, PackageList (their installed package ids, ascending, joined by ",";
// null when none). No rows when the client is no update agent. The last two inputs select
// nothing.
int GetUAAssocClAndPkgList(DBProcedureCall& call);

// "simAdjustPkgListForRemoteOperation" (package list, six integers) -> o_pkgList: the list as
// given (no package needs adjusting for a remote operation).
int SimAdjustPkgListForRemoteOperation(DBProcedureCall& call);

// "simSetHVRemoteCacheStatus" (mode, client, status) -> nRowsUpdated. Mode 1 with client 0: every
// update agent but the central server's gets inSyncWithHV and packageStatus = status (0:
// invalid); mode 1 with a client: only that client's agent. Other modes change nothing.
int SimSetHVRemoteCacheStatus(DBProcedureCall& call);

// "PatchGetOSIdForClient" (client) -> nOsId: the update OS id of the client's binary set
// (PatchUpdateOS), 0 when the client has none.
int PatchGetOSIdForClient(DBProcedureCall& call);

// "SimGetRCConfiguredSPs" (remote cache client) -> o_xmlText: an InstalledVerOs document with
// one InstalledVersions per version configured for the cache in PatchRCConfiguredSP (its
// FullVersion with SPVersion and, when set, the update pack) and the OS ids configured at it.
// Without configured versions the document has no list.
int SimGetRCConfiguredSPs(DBProcedureCall& call);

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

// --- Questions about a client, answered with XML --------------------------------------------

// "GetSilServerForSilClient" (GetSilServerForSilClientReq XML) -> o_silOutput: a
// GetSilTypeForClientResp whose silType is the client's "SilType" property (0 when unset).
int GetSilServerForSilClient(DBProcedureCall& call);

// "IsForceClientSideDownloadSet" (IsForceClientSideDownloadSetReq XML) -> o_outxml: an
// IsForceClientSideDownloadSetResp whose flag is the client's "ForceClientSideDownload"
// property (0 when unset).
int IsForceClientSideDownloadSet(DBProcedureCall& call);

}  // namespace platform::db::procedures
