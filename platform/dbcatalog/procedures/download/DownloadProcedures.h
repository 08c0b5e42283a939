// The procedures of the download engine's data manager: service packs, update packs, install
// media, appliances, and the installed versions the engine downloads for.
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

// "simGetFullVersionAndOSInfo" () -> one row, o_xmlText: an UpdatePatches::InstalledVerOs
// document with one InstalledVersions entry per version that clients run (ascending): the
// version and the update OS ids (ascending) of the clients at exactly it. A client whose update
// OS is unknown (no binary set, or one without an update OS) is listed under OS id 0; no
// installed client gives a document without a list.
int SimGetFullVersionAndOSInfo(DBProcedureCall& call);

// "simGetClientPackageFullVersion" (client id, package id; 0: any package) -> one row,
// o_xmlText: the client's installed version as an UpdatePatches::FullVersion document, or NULL
// when the client has no record.
int SimGetClientPackageFullVersion(DBProcedureCall& call);

// "GetClientBuildAndReleaseInfo" (client id) -> one row: ClientId_out, releaseId_out, buildStr_out
// (the build number of the client's release in decimal; "" when the release is not in the
// catalogue). No row for an unknown client.
int GetClientBuildAndReleaseInfo(DBProcedureCall& call);

// "simGetSPVersionId" (release id, build, SP major, SP minor, transaction id, revision id, name,
// 0, 0) -> one row, o_id: the id of that service pack's PatchSPVersion row, which is added (with
// the name as FriendlyName) when it does not exist yet. The build is not part of the match.
int SimGetSPVersionId(DBProcedureCall& call);

// "FtpServicePackInfoSelectOps" (option, release text "11.0.0", SP major, 0, option) -> the
// service packs of that release whose major is at least the given one, newest first: SPName
// ("SP24a"), SPMajor, SPMinor, ReleaseStr, BuildIdString ("BUILD" and the release's build),
// Timestamp (0), bIsDVDPresent (media recorded in PatchMediaInfo), DVDName (""), bShowInGUI,
// FriendlyName, TransactionId, RevisionId. The two options are not interpreted. A release text
// without a leading number is an error.
int FtpServicePackInfoSelectOps(DBProcedureCall& call);

// "PatchGetUpdateStatus" (release id, build, SP major, SP minor, transaction id, update name,
// value) -> one row, oIsUpdateExist: how many PatchINI rows of that release carry the name.
int PatchGetUpdateStatus(DBProcedureCall& call);

// "PatchGetDVDStatus" (release id, build, OS id, media transaction id) -> one row:
// oIsDVDInExist 1 with oSPMajor, oSPMinor, oRevisionId of the newest PatchMediaInfo media of that
// release and OS whose service pack carries the transaction id; 0 (and zeros) when none.
int PatchGetDVDStatus(DBProcedureCall& call);

// "PatchGetLatestDVDForSP" (service-pack text "SP24a" or "SP24a_100_R7") -> oUpdatedSPXML: an
// UpdatePatches::FullVersion document whose service pack carries the transaction and revision of
// the newest media recorded for that SP major and minor; no row when none is recorded. A text that
// names no service pack is an error.
int PatchGetLatestDVDForSP(DBProcedureCall& call);

// "patchUpdateDVDInfo" (UpdatePatches::CacheUpdateInfo document, flag, private-build flag) -> no
// rows. Records the document in PatchDVDInfo and each media set's service pack and OS in
// PatchMediaInfo (Status = flag, Flags = private-build flag), adding the service pack's
// PatchSPVersion row when needed; operation 0 in the document removes those media records.
int PatchUpdateDVDInfo(DBProcedureCall& call);

// "simGetApplianceOSes" (client id; 0: the whole domain) -> o_OSNameVersion, o_MainOSType from
// simClientApplianceOS: for 0 or the central server (2) every client's, else those of the client
// and of the clients its update agents serve; distinct, ordered by name.
int SimGetApplianceOSes(DBProcedureCall& call);

// "simUpdateUPVersion" (UpdatePatches::CacheUpdateInfo document, downloaded flag) -> one row,
// nRowsUpdated. Operation 1 (or unset) records each media set's update pack for its service pack
// and OS (new rows available and shown; IsDownloaded = the flag); operation 0 removes them.
int SimUpdateUPVersion(DBProcedureCall& call);

// "simGetAllCUs" (UpdatePatches::SPVersion document) -> one row, oCUsForSP: an
// UpdatePatches::CacheUpdateInfo document with one MediaSet per update pack and OS recorded for
// that release, SP major, minor and transaction id.
int SimGetAllCUs(DBProcedureCall& call);

// "simGetUPInfo" (release id, build, SP major, SP minor, transaction id, UP number, installed
// version document, lowest UP transaction id, kind) -> oCUNumber, oCUTransactionId,
// oIsCUAvaiableForDownload, oIsCUShownInGUI of the update pack to download for that service pack:
// with kind 3 the pack of that number; otherwise the newest whose transaction id is at least the
// given one. No row when there is none.
int SimGetUPInfo(DBProcedureCall& call);

// "patchApplianceCommit" (appliance configuration document, versions separated by commas) -> one
// row, nRowsUpdated: stores the document and replaces the committed appliance versions.
int PatchApplianceCommit(DBProcedureCall& call);

// "patchUpdateApplianceEligibility" () -> one row, nRowsUpdated: each committed appliance
// version becomes eligible exactly when some client runs an appliance OS of that name (and takes
// its main OS type).
int PatchUpdateApplianceEligibility(DBProcedureCall& call);

// Every procedure and cursor of this group, under its database object name.
inline constexpr BuiltinProcedure kDownloadProcedures[] = {
    {"simGetFullVersionAndOSInfo", DBProcedureAccess::ReadOnly, SimGetFullVersionAndOSInfo},
    {"simGetClientPackageFullVersion", DBProcedureAccess::ReadOnly, SimGetClientPackageFullVersion},
    {"GetClientBuildAndReleaseInfo", DBProcedureAccess::ReadOnly, GetClientBuildAndReleaseInfo},
    {"simGetSPVersionId", DBProcedureAccess::Writes, SimGetSPVersionId},
    {"FtpServicePackInfoSelectOps", DBProcedureAccess::ReadOnly, FtpServicePackInfoSelectOps},
    {"PatchGetUpdateStatus", DBProcedureAccess::ReadOnly, PatchGetUpdateStatus},
    {"PatchGetDVDStatus", DBProcedureAccess::ReadOnly, PatchGetDVDStatus},
    {"PatchGetLatestDVDForSP", DBProcedureAccess::ReadOnly, PatchGetLatestDVDForSP},
    {"patchUpdateDVDInfo", DBProcedureAccess::Writes, PatchUpdateDVDInfo},
    {"simGetApplianceOSes", DBProcedureAccess::ReadOnly, SimGetApplianceOSes},
    {"simUpdateUPVersion", DBProcedureAccess::Writes, SimUpdateUPVersion},
    {"simGetAllCUs", DBProcedureAccess::ReadOnly, SimGetAllCUs},
    {"simGetUPInfo", DBProcedureAccess::ReadOnly, SimGetUPInfo},
    {"patchApplianceCommit", DBProcedureAccess::Writes, PatchApplianceCommit},
    {"patchUpdateApplianceEligibility", DBProcedureAccess::Writes, PatchUpdateApplianceEligibility},
};

}  // namespace platform::db::procedures
