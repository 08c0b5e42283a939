// The procedures of the remote caches (update agents): their content configuration, the
// multi-cache information of each side they hold, their clients and their sync-up status.
//
// Each body runs portable SQL on the caller's connection; the writing ones run atomically
// (DBProcedureRegistry.h). Inputs are taken in the bindings' order. Procedures whose callers take
// any status but 0 as a failure answer exactly one row; procedures without output columns answer
// none (a fetch then gives 100). Bad input (an unknown operation, a text that is not the expected
// XML document) fails the call with a reason and changes nothing.
//
// Versions: a client's installed version is read from its SimInstalledPackages records (release
// id, service pack, and the version's folder-name text for transaction, revision and update
// pack; the build is that of the release in simAllVeltraneRel), the highest over its records. A
// service pack is one PatchSPVersion row with UPNumber 0 and OSId 0; an update pack of it is a
// row with the same release, service pack and transaction id, its UPNumber, UPTransactionId,
// the pack's name in FriendlyName and one operating system in OSId (a row with an update pack and
// OSId 0 names a version a cache holds and is not listed as a pack). Flags bit 1 marks a row
// available for download, bit 2 shown in the user interface.
#pragma once

#include <span>

#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/BuiltinProcedures.h"

namespace platform::db::procedures {

// Request codes of GetPatchUAContentConfig and operations of SetPatchUAContentConfig.
enum : int {
    kContentConfigOfAll = 1,
    kContentConfigOfCache = 2,
    kContentConfigStore = 1,
    kContentConfigSynced = 2,
    kContentConfigDelete = 3,
    kContentConfigMarkInvalid = 4,
};

// "GetPatchUAContentConfig" (request, cache client id, 0, 0) -> one row, outputXML: the
// EVGui::PatchUAContentConfigs document of the stored entries, ordered by release and OS: request
// 2 those of the cache client, request 1 every cache's. No entry gives a document without a list.
// Any other request code is an error.
int GetPatchUAContentConfig(DBProcedureCall& call);

// "SetPatchUAContentConfig" (operation, PatchUAContentConfigs document, optimal sync-up flag) ->
// one row, rcount: the rows written.
//   1 store: each entry (uaClientId, RelId and osId required) replaces or adds the row of its
//     side: binary sets, package kind, update flag, package list. With flag 0 a replaced row
//     forgets its synced packages; with flag 1 it keeps them (the next sync-up sends only what is
//     missing). A new row takes the entry's synced list.
//   2 synced packages: each entry's syncedPkgList (unset: none) becomes that of its stored side;
//     an entry with only uaClientId clears the synced lists of all the cache's sides.
//   3 delete: every row of each remote cache the entries name.
//   4 mark invalid: each entry's side whose configuration asks for packages that its synced list
//     lacks (kind 1 and a synced list other than "All"; kind 2 or 3 and a listed id missing)
//     forgets its synced list, and its PatchMultiCache rows get IsSPValid 0.
// A document that cannot be read, an entry without the ids its operation needs, or an unknown
// operation is an error and changes nothing.
int SetPatchUAContentConfig(DBProcedureCall& call);

// "GetPatchMultiCacheInfo" (cache client id, release id, OS id, cache level, asking client id) ->
// the PatchMultiCache row of that side (the newest when several), or none: oUpdateAgentId,
// oRelease, oOSType, oHighestSP, oIsSPValid, oAddUpdates, and from the PatchSPVersion row its
// SPVersionId names oTransactionId, oRevisionId, oUpdatePackNumber, oFriendlyName; without such a
// row the transaction and revision come from the HighestSP text ("SP24a_100_R7"), the update pack
// is 0 and its name empty. A cache keeps one row per side, so levels 0 and 1 read the same row;
// another level gives none. The asking client changes nothing.
int GetPatchMultiCacheInfo(DBProcedureCall& call);

// "GetClientsForUA" (update-agent id) -> oclientId: the clients whose update-cache agent property
// ("UpdateCacheAgentId") names the agent, ascending.
int GetClientsForUA(DBProcedureCall& call);

// "GetUpdateOSTypesFromClientList" (client ids separated by commas; "0": every client) ->
// oRelease, oOSType: each distinct pair of a client's release id and its update OS id (from its
// "BinarySetID" property through PatchUpdateOS: the old id for releases up to 14, the new one
// above; 0 when unmapped), ordered by release, then OS. An item that is not a number is an error.
int GetUpdateOSTypesFromClientList(DBProcedureCall& call);

// "PatchGetOSes" (client id) -> one row per side of the client's cache that names a service pack
// (PatchMultiCache with its PatchSPVersion row, else the HighestSP text): oRelease, oBuild (the
// release's), oSPMajor, oSPMinor, oTransactionId, oRevisionId, oOSId, ordered by release and OS.
int PatchGetOSes(DBProcedureCall& call);

// "PatchGetConfig" () -> one row: the PatchDownloadConfig row (id 1), the password as stored
// (encrypted). Without a stored row: protocol "HTTPS", the software cache folder of the global
// parameter "Patch Directory", passive FTP and the token on, everything else empty or 0.
int PatchGetConfig(DBProcedureCall& call);

// "patchGetUAStatus" (job id, client id) -> oStatus, oFlag of that job and remote cache; no row
// when none is recorded.
int PatchGetUAStatus(DBProcedureCall& call);

// "patchUpdateUAStatus" (job id, client id, status, flag) -> no rows: records (or replaces) the
// status and flag of that job and remote cache.
int PatchUpdateUAStatus(DBProcedureCall& call);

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

// "PatchSetUpdateAgentCacheDetails" (CacheOpReq XML, client id) -> oErrorCode. Replaces the
// cache's PatchMultiCache row of each release (FilesForRel) and OS (FilesForOS) of the document's
// field 7 by one row: HighestSP the short service-pack text of the release's SPVersion (or of its
// folder name), AddUpdates the update numbers of the loose-update files, IsSPValid 1. Rows of
// sides the document does not name stay as they are; an empty list changes nothing. oErrorCode 0.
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

// Every procedure and cursor of this group, under its database object name.
inline constexpr BuiltinProcedure kAgentProcedures[] = {
    {"GetPatchUAContentConfig", DBProcedureAccess::ReadOnly, GetPatchUAContentConfig},
    {"SetPatchUAContentConfig", DBProcedureAccess::Writes, SetPatchUAContentConfig},
    {"GetPatchMultiCacheInfo", DBProcedureAccess::ReadOnly, GetPatchMultiCacheInfo},
    {"GetClientsForUA", DBProcedureAccess::ReadOnly, GetClientsForUA},
    {"GetUpdateOSTypesFromClientList", DBProcedureAccess::ReadOnly, GetUpdateOSTypesFromClientList},
    {"PatchGetOSes", DBProcedureAccess::ReadOnly, PatchGetOSes},
    {"PatchGetConfig", DBProcedureAccess::ReadOnly, PatchGetConfig},
    {"patchGetUAStatus", DBProcedureAccess::ReadOnly, PatchGetUAStatus},
    {"patchUpdateUAStatus", DBProcedureAccess::Writes, PatchUpdateUAStatus},
    {"SetPatchMultiCacheInfo", DBProcedureAccess::Writes, SetPatchMultiCacheInfo},
    {"PatchSetUpdateAgentCacheDetails", DBProcedureAccess::Writes, PatchSetUpdateAgentCacheDetails},
    {"SetSPIntegrityFlag", DBProcedureAccess::Writes, SetSPIntegrityFlag},
    {"PatchGetMultiCacheValidityForSide", DBProcedureAccess::ReadOnly,
     PatchGetMultiCacheValidityForSide},
    {"PatchInputXmlConfigIni", DBProcedureAccess::Writes, PatchInputXmlConfigIni},
    {"GetUAAssocClAndPkgList", DBProcedureAccess::ReadOnly, GetUAAssocClAndPkgList},
    {"simAdjustPkgListForRemoteOperation", DBProcedureAccess::ReadOnly,
     SimAdjustPkgListForRemoteOperation},
    {"simSetHVRemoteCacheStatus", DBProcedureAccess::Writes, SimSetHVRemoteCacheStatus},
    {"PatchGetOSIdForClient", DBProcedureAccess::ReadOnly, PatchGetOSIdForClient},
    {"SimGetRCConfiguredSPs", DBProcedureAccess::ReadOnly, SimGetRCConfiguredSPs},
};

}  // namespace platform::db::procedures
