// Binding families of the download engine's procedures: versions and configuration, install
// media, appliance operating systems, update packs, the appliance commit and the remote caches'
// sync status. Their behaviour is registered in platform/dbcatalog/procedures
// (download/, agents/). See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// Versions and configuration.
#define UPD_DB_COLUMNS_SimGetFullVersionAndOSInfo(COL) COL(o_xmlText, "s")
// The column list is a macro that takes another macro, so one list can be expanded in several
// ways. Here UPD_DB_SCHEMA_COLUMN turns each COL entry into one array element; the list has no
// commas between entries, so that macro has to supply them.
inline constexpr DBColumnDesc kSimGetFullVersionAndOSInfoColumns[] = {
    UPD_DB_COLUMNS_SimGetFullVersionAndOSInfo(UPD_DB_SCHEMA_COLUMN)};
// The procedure takes no arguments, hence the empty values format and a room of 0. The object name
// and definitionName begin with a lower-case letter while the family begins with a capital, so one
// cannot be copied over the other.
inline constexpr DBFamilyDesc kSimGetFullVersionAndOSInfo{
    .object = {.name = "simGetFullVersionAndOSInfo",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimGetFullVersionAndOSInfoColumns},
    .family = "SimGetFullVersionAndOSInfo",
    .optionString = "00010001000400050000",
    .valuesFormat = "",
    .valuesRoom = 0,
    .definitionName = "include/Db/Proc/simGetFullVersionAndOSInfo"};

// The order here becomes the order of the column array, so a new column has to go where the
// procedure returns it. FriendlyName is wider than the other texts, s257 against s33, the same
// width as in PatchCacheContent.
#define UPD_DB_COLUMNS_FtpServicePackInfoSelectOps(COL) \
    COL(SPName, "s33")                                  \
    COL(SPMajor, "i")                                   \
    COL(SPMinor, "i")                                   \
    COL(ReleaseStr, "s33")                              \
    COL(BuildIdString, "s33")                           \
    COL(Timestamp, "i")                                 \
    COL(bIsDVDPresent, "i")                             \
    COL(DVDName, "s33")                                 \
    COL(bShowInGUI, "i")                                \
    COL(FriendlyName, "s257")                           \
    COL(TransactionId, "i")                             \
    COL(RevisionId, "i")
inline constexpr DBColumnDesc kFtpServicePackInfoSelectOpsColumns[] = {
    UPD_DB_COLUMNS_FtpServicePackInfoSelectOps(UPD_DB_SCHEMA_COLUMN)};
// valuesRoom follows from valuesFormat: 14 characters for each %d, 4 for each '%s' and 1 for each
// comma. Here that is 4 x 14 + 4 + 4 = 64. The length of the text put in for %s is not part of it
// and has to be added by whoever sizes a buffer from this number. Change the format and the room
// together.
inline constexpr DBFamilyDesc kFtpServicePackInfoSelectOps{
    .object = {.name = "FtpServicePackInfoSelectOps",
               .kind = DB_KIND_PROCEDURE,
               .columns = kFtpServicePackInfoSelectOpsColumns},
    .family = "FtpServicePackInfoSelectOps",
    .optionString = "00010005006800080000",
    .valuesFormat = "%d,'%s',%d,%d,%d",
    .valuesRoom = 64,
    .definitionName = "include/Db/Proc/FtpServicePackInfoSelectOps"};

// The type "s" names no size, unlike "s33" or "s257", so the descriptor sets no limit on the
// length of the XML text.
#define UPD_DB_COLUMNS_SimGetClientPackageFullVersion(COL) COL(o_xmlText, "s")
inline constexpr DBColumnDesc kSimGetClientPackageFullVersionColumns[] = {
    UPD_DB_COLUMNS_SimGetClientPackageFullVersion(UPD_DB_SCHEMA_COLUMN)};
// Two integers and a comma give 2 x 14 + 1 = 29.
inline constexpr DBFamilyDesc kSimGetClientPackageFullVersion{
    .object = {.name = "simGetClientPackageFullVersion",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimGetClientPackageFullVersionColumns},
    .family = "SimGetClientPackageFullVersion",
    .optionString = "00010001000400080000",
    .valuesFormat = "%d,%d",
    .valuesRoom = 29,
    .definitionName = "include/Db/Proc/simGetClientPackageFullVersion"};

// These are the columns of PatchDownloadConfig in the same order and with the same types, less id
// and modified, each with an "o" in front. A column added or widened there needs the same change
// here, or the two descriptions drift apart.
#define UPD_DB_COLUMNS_PatchGetConfig(COL) \
    COL(oDownloadProtocol, "s65")          \
    COL(oHVCacheDirectory, "s4097")        \
    COL(oFTPSite, "s4097")                 \
    COL(oFTPUsername, "s4097")             \
    COL(oFTPPassword, "s4097")             \
    COL(oFTPUsePassive, "i")               \
    COL(oHTTPSite, "s4097")                \
    COL(oHTTPUseToken, "i")                \
    COL(oConfigURLPrefix, "s4097")         \
    COL(oDownloadDelayDays, "i")           \
    COL(oTrelloxID, "i")
inline constexpr DBColumnDesc kPatchGetConfigColumns[] = {
    UPD_DB_COLUMNS_PatchGetConfig(UPD_DB_SCHEMA_COLUMN)};
// There is nothing to select by, so the format is empty: the configuration table holds a single
// row.
inline constexpr DBFamilyDesc kPatchGetConfig{.object = {.name = "PatchGetConfig",
                                                         .kind = DB_KIND_PROCEDURE,
                                                         .columns = kPatchGetConfigColumns},
                                              .family = "PatchGetConfig",
                                              .optionString = "00010001000400070000",
                                              .valuesFormat = "",
                                              .valuesRoom = 0,
                                              .definitionName = "include/Db/Proc/PatchGetConfig"};

#define UPD_DB_COLUMNS_SimGetSPVersionId(COL) COL(o_id, "i")
inline constexpr DBColumnDesc kSimGetSPVersionIdColumns[] = {
    UPD_DB_COLUMNS_SimGetSPVersionId(UPD_DB_SCHEMA_COLUMN)};
// Nine values: six integers, a quoted text, then two integers. The room is 8 x 14 + 4 + 8 commas =
// 124. Values are matched to the format by position, so the text has to stay seventh.
inline constexpr DBFamilyDesc kSimGetSPVersionId{
    .object = {.name = "simGetSPVersionId",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimGetSPVersionIdColumns},
    .family = "SimGetSPVersionId",
    .optionString = "00010001000200130000",
    .valuesFormat = "%d,%d,%d,%d,%d,%d,'%s',%d,%d",
    .valuesRoom = 124,
    .definitionName = "include/Db/Proc/simGetSPVersionId"};

// The "_out" endings are part of the column names and the capital in ClientId_out differs from
// releaseId_out; keep both spellings as they are.
#define UPD_DB_COLUMNS_GetClientBuildAndReleaseInfo(COL) \
    COL(ClientId_out, "i")                               \
    COL(releaseId_out, "i")                              \
    COL(buildStr_out, "s2049")
inline constexpr DBColumnDesc kGetClientBuildAndReleaseInfoColumns[] = {
    UPD_DB_COLUMNS_GetClientBuildAndReleaseInfo(UPD_DB_SCHEMA_COLUMN)};
// The option string contains characters that are not decimal digits, so it has to be handled as
// text and never converted to a number. The room of 14 for one %d is ample for a 32-bit integer,
// whose longest form, -2147483648, takes 11 characters.
inline constexpr DBFamilyDesc kGetClientBuildAndReleaseInfo{
    .object = {.name = "GetClientBuildAndReleaseInfo",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetClientBuildAndReleaseInfoColumns},
    .family = "GetClientBuildAndReleaseInfo",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "include/Db/Proc/GetClientBuildAndReleaseInfo"};

#define UPD_DB_COLUMNS_PatchGetUpdateStatus(COL) COL(oIsUpdateExist, "i")
inline constexpr DBColumnDesc kPatchGetUpdateStatusColumns[] = {
    UPD_DB_COLUMNS_PatchGetUpdateStatus(UPD_DB_SCHEMA_COLUMN)};
// Six integers and one quoted text, which comes sixth: 6 x 14 + 4 + 6 commas = 94.
inline constexpr DBFamilyDesc kPatchGetUpdateStatus{
    .object = {.name = "PatchGetUpdateStatus",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetUpdateStatusColumns},
    .family = "PatchGetUpdateStatus",
    .optionString = "00010001000200030000",
    .valuesFormat = "%d,%d,%d,%d,%d,'%s',%d",
    .valuesRoom = 94,
    .definitionName = "include/Db/Proc/PatchGetUpdateStatus"};

// Install media, appliance operating systems and update packs.
#define UPD_DB_COLUMNS_PatchGetDVDStatus(COL) \
    COL(oIsDVDInExist, "i")                   \
    COL(oSPMajor, "i")                        \
    COL(oSPMinor, "i")                        \
    COL(oRevisionId, "i")
inline constexpr DBColumnDesc kPatchGetDVDStatusColumns[] = {
    UPD_DB_COLUMNS_PatchGetDVDStatus(UPD_DB_SCHEMA_COLUMN)};
// Four integers go in and four come out, but the two lists are independent: valuesFormat describes
// the arguments and the column array the result. The room is 4 x 14 + 3 = 59.
inline constexpr DBFamilyDesc kPatchGetDVDStatus{
    .object = {.name = "PatchGetDVDStatus",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetDVDStatusColumns},
    .family = "PatchGetDVDStatus",
    .optionString = "00010001000200020000",
    .valuesFormat = "%d,%d,%d,%d",
    .valuesRoom = 59,
    .definitionName = "include/Db/Proc/PatchGetDVDStatus"};

// Release, build, service pack, transaction and revision are separate integer columns, with the
// operating system id last.
#define UPD_DB_COLUMNS_PatchGetOSes(COL) \
    COL(oRelease, "i")                   \
    COL(oBuild, "i")                     \
    COL(oSPMajor, "i")                   \
    COL(oSPMinor, "i")                   \
    COL(oTransactionId, "i")             \
    COL(oRevisionId, "i")                \
    COL(oOSId, "i")
inline constexpr DBColumnDesc kPatchGetOSesColumns[] = {
    UPD_DB_COLUMNS_PatchGetOSes(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kPatchGetOSes{
    .object = {.name = "PatchGetOSes", .kind = DB_KIND_PROCEDURE, .columns = kPatchGetOSesColumns},
    .family = "PatchGetOSes",
    .optionString = "00010001000200030000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "include/Db/Proc/PatchGetOSes"};

// No output columns.
#define UPD_DB_COLUMNS_PatchUpdateDVDInfo(COL)
// With an empty column list there is no column array, because C++ does not allow an array without
// elements; .columns keeps its default instead. The arguments have the types of MediaInfo, Flag
// and PrivateBuild in PatchDVDInfo, in that order. The room of 34 (4 + 2 x 14 + 2) leaves out the
// text itself, so a document of 10000 characters needs 10034.
inline constexpr DBFamilyDesc kPatchUpdateDVDInfo{
    .object = {.name = "patchUpdateDVDInfo", .kind = DB_KIND_PROCEDURE},
    .family = "PatchUpdateDVDInfo",
    .optionString = "00010001000200070000",
    .valuesFormat = "'%s',%d,%d",
    .valuesRoom = 34,
    .definitionName = "include/Db/Proc/patchUpdateDVDInfo"};

// Both columns have the types of OSNameVersion and MainOSType in simClientApplianceOS. The name is
// s256 there too, while Name in PatchApplianceVersion is s257.
#define UPD_DB_COLUMNS_SimGetApplianceOSes(COL) \
    COL(o_OSNameVersion, "s256")                \
    COL(o_MainOSType, "i")
inline constexpr DBColumnDesc kSimGetApplianceOSesColumns[] = {
    UPD_DB_COLUMNS_SimGetApplianceOSes(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kSimGetApplianceOSes{
    .object = {.name = "simGetApplianceOSes",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimGetApplianceOSesColumns},
    .family = "SimGetApplianceOSes",
    .optionString = "00010001000200130000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "include/Db/Proc/simGetApplianceOSes"};

// This update still returns a result, a single count column, so it needs a column array, unlike
// patchUpdateDVDInfo.
#define UPD_DB_COLUMNS_SimUpdateUPVersion(COL) COL(nRowsUpdated, "i")
inline constexpr DBColumnDesc kSimUpdateUPVersionColumns[] = {
    UPD_DB_COLUMNS_SimUpdateUPVersion(UPD_DB_SCHEMA_COLUMN)};
// A text and an integer: 4 + 1 + 14 = 19, with the length of the text to be added.
inline constexpr DBFamilyDesc kSimUpdateUPVersion{
    .object = {.name = "simUpdateUPVersion",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimUpdateUPVersionColumns},
    .family = "SimUpdateUPVersion",
    .optionString = "00010001000200100000",
    .valuesFormat = "'%s',%d",
    .valuesRoom = 19,
    .definitionName = "include/Db/Proc/simUpdateUPVersion"};

#define UPD_DB_COLUMNS_SimGetUPInfo(COL) \
    COL(oCUNumber, "i")                  \
    COL(oCUTransactionId, "i")           \
    COL(oIsCUAvaiableForDownload, "i")   \
    COL(oIsCUShownInGUI, "i")
inline constexpr DBColumnDesc kSimGetUPInfoColumns[] = {
    UPD_DB_COLUMNS_SimGetUPInfo(UPD_DB_SCHEMA_COLUMN)};
// The values format and room equal those of kSimGetSPVersionId, six integers, a text and two
// integers, but the option strings differ, so the descriptors are not interchangeable.
inline constexpr DBFamilyDesc kSimGetUPInfo{
    .object = {.name = "simGetUPInfo", .kind = DB_KIND_PROCEDURE, .columns = kSimGetUPInfoColumns},
    .family = "SimGetUPInfo",
    .optionString = "00010001000200050000",
    .valuesFormat = "%d,%d,%d,%d,%d,%d,'%s',%d,%d",
    .valuesRoom = 124,
    .definitionName = "include/Db/Proc/simGetUPInfo"};

// Update packs of a service pack, the appliance commit and the remote caches' sync status.
#define UPD_DB_COLUMNS_SimGetAllCUs(COL) COL(oCUsForSP, "s")
inline constexpr DBColumnDesc kSimGetAllCUsColumns[] = {
    UPD_DB_COLUMNS_SimGetAllCUs(UPD_DB_SCHEMA_COLUMN)};
// The 4 is the length of '%s' as written in the format. Once the text is filled in, only the two
// quotes remain of it, so an empty text still yields two characters.
inline constexpr DBFamilyDesc kSimGetAllCUs{
    .object = {.name = "simGetAllCUs", .kind = DB_KIND_PROCEDURE, .columns = kSimGetAllCUsColumns},
    .family = "SimGetAllCUs",
    .optionString = "00010001000200020000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "include/Db/Proc/simGetAllCUs"};

#define UPD_DB_COLUMNS_PatchApplianceCommit(COL) COL(nRowsUpdated, "i")
inline constexpr DBColumnDesc kPatchApplianceCommitColumns[] = {
    UPD_DB_COLUMNS_PatchApplianceCommit(UPD_DB_SCHEMA_COLUMN)};
// Two texts, the same types as ConfigXml and Versions in PatchApplianceConfig. The room of 9 is 4
// + 1 + 4 and covers neither text; both lengths have to be added.
inline constexpr DBFamilyDesc kPatchApplianceCommit{
    .object = {.name = "patchApplianceCommit",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchApplianceCommitColumns},
    .family = "PatchApplianceCommit",
    .optionString = "00010001000200020000",
    .valuesFormat = "'%s','%s'",
    .valuesRoom = 9,
    .definitionName = "include/Db/Proc/patchApplianceCommit"};

#define UPD_DB_COLUMNS_PatchUpdateApplianceEligibility(COL) COL(nRowsUpdated, "i")
inline constexpr DBColumnDesc kPatchUpdateApplianceEligibilityColumns[] = {
    UPD_DB_COLUMNS_PatchUpdateApplianceEligibility(UPD_DB_SCHEMA_COLUMN)};
// No arguments, so the format is empty and the room 0, yet the count column is still returned.
inline constexpr DBFamilyDesc kPatchUpdateApplianceEligibility{
    .object = {.name = "patchUpdateApplianceEligibility",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchUpdateApplianceEligibilityColumns},
    .family = "PatchUpdateApplianceEligibility",
    .optionString = "00010001000200020000",
    .valuesFormat = "",
    .valuesRoom = 0,
    .definitionName = "include/Db/Proc/patchUpdateApplianceEligibility"};

#define UPD_DB_COLUMNS_PatchGetLatestDVDForSP(COL) COL(oUpdatedSPXML, "s")
inline constexpr DBColumnDesc kPatchGetLatestDVDForSPColumns[] = {
    UPD_DB_COLUMNS_PatchGetLatestDVDForSP(UPD_DB_SCHEMA_COLUMN)};
// Apart from its names and its output column, this descriptor has the same settings as
// kSimGetAllCUs: one quoted text in, one text without a set size out.
inline constexpr DBFamilyDesc kPatchGetLatestDVDForSP{
    .object = {.name = "PatchGetLatestDVDForSP",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetLatestDVDForSPColumns},
    .family = "PatchGetLatestDVDForSP",
    .optionString = "00010001000200020000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "include/Db/Proc/PatchGetLatestDVDForSP"};

// The two columns have the types of status and flag in PatchUASyncStatus. The event ids kept in
// status fit a signed 32-bit integer: 0x44000040 is 1140850752.
#define UPD_DB_COLUMNS_PatchGetUAStatus(COL) \
    COL(oStatus, "i")                        \
    COL(oFlag, "i")
inline constexpr DBColumnDesc kPatchGetUAStatusColumns[] = {
    UPD_DB_COLUMNS_PatchGetUAStatus(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kPatchGetUAStatus{
    .object = {.name = "patchGetUAStatus",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetUAStatusColumns},
    .family = "PatchGetUAStatus",
    .optionString = "00010001000200010000",
    .valuesFormat = "%d,%d",
    .valuesRoom = 29,
    .definitionName = "include/Db/Proc/patchGetUAStatus"};

// No output columns.
#define UPD_DB_COLUMNS_PatchUpdateUAStatus(COL)
// As with kPatchUpdateDVDInfo, .columns is left at its default because there is no result to
// describe. Four integers need 4 x 14 + 3 = 59, twice as many values as kPatchGetUAStatus takes,
// though the option string is the same.
inline constexpr DBFamilyDesc kPatchUpdateUAStatus{
    .object = {.name = "patchUpdateUAStatus", .kind = DB_KIND_PROCEDURE},
    .family = "PatchUpdateUAStatus",
    .optionString = "00010001000200010000",
    .valuesFormat = "%d,%d,%d,%d",
    .valuesRoom = 59,
    .definitionName = "include/Db/Proc/patchUpdateUAStatus"};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kDownloadEngineFamilies[] = {
    &kSimGetFullVersionAndOSInfo,
    &kFtpServicePackInfoSelectOps,
    &kSimGetClientPackageFullVersion,
    &kPatchGetConfig,
    &kSimGetSPVersionId,
    &kGetClientBuildAndReleaseInfo,
    &kPatchGetUpdateStatus,
    &kPatchGetDVDStatus,
    &kPatchGetOSes,
    &kPatchUpdateDVDInfo,
    &kSimGetApplianceOSes,
    &kSimUpdateUPVersion,
    &kSimGetUPInfo,
    &kSimGetAllCUs,
    &kPatchApplianceCommit,
    &kPatchUpdateApplianceEligibility,
    &kPatchGetLatestDVDForSP,
    &kPatchGetUAStatus,
    &kPatchUpdateUAStatus,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
