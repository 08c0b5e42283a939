// Binding families of the update-agent and installed-package cursors and of the procedures of
// multi-cache and INI information, client summaries and remote caches; their behaviour is in
// platform/dbcatalog/procedures. See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// The update agents of PatchUpdateAgentInfo, chosen by (inUAId, isClientId); texts of 256 bytes,
// the last column bound by position as swShare. The password arrives in its stored form and is
// turned into clear text by the family (src/db).
inline constexpr const char kGetPatchUpdateAgentInfoBatch[] =
    "SET NOCOUNT ON \n"
    "\tSET NOCOUNT ON \n"
    "\tdeclare @inUAId int \n"
    "\tset @inUAId=%d \n"
    "\tdeclare @isClientId int \n"
    "\tset @isClientId=%d \n"
    "if @inUAId=0 \n"
    "\tif @isClientId=0 \n"
    "\tselect id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
    "inSyncWithHV,isDeleted,packageStatus,SWSharePath \n"
    "\tfrom PatchUpdateAgentInfo P where ( P.isDeleted <>1 AND P.clientId<>2 ) \n"
    "\telse \n"
    "\tselect id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
    "inSyncWithHV,isDeleted,packageStatus,SWSharePath \n"
    "\tfrom PatchUpdateAgentInfo P where (P.isDeleted <>1 AND P.clientId<>2 AND "
    "P.clientId=@isClientId) \n"
    "else \n"
    "\tif @isClientId=0 \n"
    "\tselect id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
    "inSyncWithHV ,isDeleted,packageStatus,SWSharePath \n"
    "\tfrom PatchUpdateAgentInfo P where P.id =@inUAId \n"
    "\telse \n"
    "\tselect id, clientId, isLocalDrive, cachePath, username, passwd, isEnabled, autoSyncWithHV, "
    "inSyncWithHV ,isDeleted,packageStatus,SWSharePath \n"
    "\tfrom PatchUpdateAgentInfo P where P.clientId = @inUAId \n"
    "\tSET NOCOUNT OFF \n"
    "\tSET NOCOUNT OFF";
// Either input decides how the other is read. With @inUAId 0, a nonzero @isClientId is itself the
// client id to filter by: (0, 0) lists the undeleted agents of all clients but 2, (0, 7) those of
// client 7, and (0, 2) finds nothing. With a nonzero @inUAId, @isClientId is only a flag: (5, 0)
// reads the row whose id is 5, (5, 1) the rows whose clientId is 5. These last two branches do not
// filter out deleted rows or client 2, so their callers have isDeleted to look at.
#define UPD_DB_COLUMNS_GetPatchUpdateAgentInfo(COL) \
    COL(id, "i")                                    \
    COL(clientId, "i")                              \
    COL(isLocalDrive, "i")                          \
    COL(cachePath, "s256")                          \
    COL(username, "s256")                           \
    COL(passwd, "s256")                             \
    COL(isEnabled, "i")                             \
    COL(autoSyncWithHV, "i")                        \
    COL(inSyncWithHV, "i")                          \
    COL(isDeleted, "i")                             \
    COL(packageStatus, "i")                         \
    COL(swShare, "s256")
// The list macro is expanded here with UPD_DB_SCHEMA_COLUMN, one entry for each COL line, so the
// array takes the order of the list. That order has to match all four SELECT lists of the batch:
// the twelfth value is SWSharePath there and swShare here, and a column moved on one side alone
// would put values under the wrong names.
inline constexpr DBColumnDesc kGetPatchUpdateAgentInfoColumns[] = {
    UPD_DB_COLUMNS_GetPatchUpdateAgentInfo(UPD_DB_SCHEMA_COLUMN)};
// A cursor family carries its whole SQL batch in cursorText, where the procedure families below
// set optionString, valuesFormat and valuesRoom instead. The designated initialisers have to keep
// the order in which the fields are declared, as C++ requires.
inline constexpr DBFamilyDesc kGetPatchUpdateAgentInfo{
    .object = {.name = "getPatchUpdateAgentInfo",
               .kind = DB_KIND_CURSOR,
               .columns = kGetPatchUpdateAgentInfoColumns},
    .family = "GetPatchUpdateAgentInfo",
    .cursorText = kGetPatchUpdateAgentInfoBatch,
    .definitionName = "include/Db/Cursor/getPatchUpdateAgentInfo",
    .logLine = 0};

// A client's installed-package rows of the package of one application type, newest first.
inline constexpr const char kGetPatchInfoBatch[] =
    "SET NOCOUNT ON \n"
    "\tSET NOCOUNT ON \n"
    "\tDECLARE @ClientId\tint \n"
    "\tDECLARE @AppTypeId\tint \n"
    "\tSET @ClientId\t=%d \n"
    "\tSET @AppTypeId\t=%d \n"
    "\tDECLARE @tblPackage TABLE ( simPackageID INT ) \n"
    "\tDECLARE @simOperatingSystemId\tint \n"
    "\tDECLARE @simPackageID\t\t\tint \n"
    "\tSET @simOperatingSystemId = ISNULL((select simOperatingSystemId from app_client where id = "
    "@ClientId), 0) \n"
    "\tINSERT INTO @tblPackage \n"
    "\tEXEC simGetPackageIDFromAppType @AppTypeId, @simOperatingSystemId \n"
    "   \tSET @simPackageID = ISNULL((SELECT simPackageID FROM @tblPackage), 0) \n"
    "\tSELECT HighestSP, SPMinorVersion, Baseline, ISNULL(AdditionalPatches,'None'), "
    "ISNULL(MissingPatches,'None') \n"
    "\tFROM SimInstalledPackages P \n"
    "\tWHERE P.ClientId = @ClientId \n"
    "\tAND P.simPackageID = @simPackageID \n"
    "\tORDER BY ID DESC \n"
    "\tSET NOCOUNT OFF \n"
    "\tSET NOCOUNT OFF";
// The batch falls back to 0 twice: an unknown client gives operating system 0, and a package
// procedure that returns no row gives package 0. INSERT with EXEC catches the procedure's rows in
// @tblPackage, so they do not reach the reader as a result set of their own. The subquery that
// reads @tblPackage raises an error on more than one row, so the mapping has to yield one package
// at most. Null patch lists arrive as the text None.
#define UPD_DB_COLUMNS_GetPatchInfo(COL) \
    COL(highestSP, "i")                  \
    COL(minorVersion, "i")               \
    COL(statusFlag, "i")                 \
    COL(additionalPatches, "s")          \
    COL(missingPatches, "s")
// Names differ from the SELECT list: SPMinorVersion is minorVersion here and Baseline is
// statusFlag. The two ISNULL expressions have no column name in the result at all, so only their
// position ties them to additionalPatches and missingPatches.
inline constexpr DBColumnDesc kGetPatchInfoColumns[] = {
    UPD_DB_COLUMNS_GetPatchInfo(UPD_DB_SCHEMA_COLUMN)};
// The two %d of the text are filled in order, the client id first and the application type second.
// In this header a definitionName that starts with Db/ goes with a nonzero logLine, and one that
// starts with include/ goes with logLine 0.
inline constexpr DBFamilyDesc kGetPatchInfo{
    .object = {.name = "getPatchInfo", .kind = DB_KIND_CURSOR, .columns = kGetPatchInfoColumns},
    .family = "GetPatchInfo",
    .cursorText = kGetPatchInfoBatch,
    .definitionName = "Db/Cursor/getPatchInfo",
    .logLine = 456};

// Records (operations 2, 3) or deletes (operation 0) what a cache holds per release and OS.
#define UPD_DB_COLUMNS_SetPatchMultiCacheInfo(COL) COL(rupdateCount, "i")
inline constexpr DBColumnDesc kSetPatchMultiCacheInfoColumns[] = {
    UPD_DB_COLUMNS_SetPatchMultiCacheInfo(UPD_DB_SCHEMA_COLUMN)};
// In this header valuesRoom follows from valuesFormat: the length of the format plus 12 for each
// %d. Here the format has 32 characters and six %d, so 32 + 72 = 104. A 32-bit integer needs at
// most 11 characters, as in -2147483648, and so fits its share. The texts put in for %s are not
// counted; their lengths come on top. Work the number out again whenever the format changes.
inline constexpr DBFamilyDesc kSetPatchMultiCacheInfo{
    .object = {.name = "SetPatchMultiCacheInfo",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSetPatchMultiCacheInfoColumns},
    .family = "SetPatchMultiCacheInfo",
    .optionString = "00010009007200120000",
    .valuesFormat = "%d,%d,%d,'%s','%s',%d,%d,%d,'%s'",
    .valuesRoom = 104,
    .definitionName = "include/Db/Proc/SetPatchMultiCacheInfo",
    .logLine = 0};

// Stores the update INI records of one release and OS from a SetUpdateINI document (the XML
// declaration is stripped under both bases; the old base formats it as an N-quoted text).
#define UPD_DB_COLUMNS_SetPatchINIInfoNew(COL) COL(rows, "i")
inline constexpr DBColumnDesc kSetPatchINIInfoNewColumns[] = {
    UPD_DB_COLUMNS_SetPatchINIInfoNew(UPD_DB_SCHEMA_COLUMN)};
// The N before the quote makes the document a Unicode literal in SQL Server, which keeps
// characters outside the database's code page. SQL Server refuses to convert such a literal to xml
// while its declaration names an 8-bit encoding such as UTF-8, so the declaration must be gone
// before any such conversion. The N counts as one character of the format: 11 + 24 = 35.
inline constexpr DBFamilyDesc kSetPatchINIInfoNew{
    .object = {.name = "SetPatchINIInfoNew",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSetPatchINIInfoNewColumns},
    .family = "SetPatchINIInfoNew",
    .optionString = "00010002001200020000",
    .valuesFormat = "%d,%d,N'%s'",
    .valuesRoom = 35,
    .definitionName = "include/Db/Proc/SetPatchINIInfoNew",
    .logLine = 0};

// Records the central cache's sides from a CacheUpdateRequest document; no output columns.
#define UPD_DB_COLUMNS_PatchInputXmlConfigIni(COL)
// C++ has no array of zero elements, so with an empty column list there is no column array and
// .columns keeps its default. The list macro is defined all the same, so code that expands it by
// family name gets nothing instead of an error. The format has no %d, which leaves valuesRoom at
// its bare length of 4.
inline constexpr DBFamilyDesc kPatchInputXmlConfigIni{
    .object = {.name = "PatchInputXmlConfigIni", .kind = DB_KIND_PROCEDURE},
    .family = "PatchInputXmlConfigIni",
    .optionString = "00010001000400210000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "include/Db/Proc/PatchInputXmlConfigIni",
    .logLine = 0};

// The INI record of one update of a release and OS.
#define UPD_DB_COLUMNS_GetPatchINIInfo(COL) \
    COL(oRelease, "i")                      \
    COL(oOSType, "i")                       \
    COL(oUpdateName, "s257")                \
    COL(oPatchId, "i")                      \
    COL(oAliasName, "s257")                 \
    COL(oServicePacks, "s101")              \
    COL(oAppTypeList, "s2049")              \
    COL(oRebootPkg, "s257")                 \
    COL(oObsoletes, "s2049")                \
    COL(oSpaceReqd, "i")                    \
    COL(oRequires, "s")
// oRequires is the only text of this list declared without a size; the others state one, from s101
// for oServicePacks to s2049 for oAppTypeList and oObsoletes.
inline constexpr DBColumnDesc kGetPatchINIInfoColumns[] = {
    UPD_DB_COLUMNS_GetPatchINIInfo(UPD_DB_SCHEMA_COLUMN)};
// Six inputs, with quoted texts in the first and fifth place and integers in the rest: 21
// characters of format plus 48 gives 69. Arguments are matched to the format by place, so two
// integers passed in the wrong order would go unnoticed.
inline constexpr DBFamilyDesc kGetPatchINIInfo{.object = {.name = "GetPatchINIInfo",
                                                          .kind = DB_KIND_PROCEDURE,
                                                          .columns = kGetPatchINIInfoColumns},
                                               .family = "GetPatchINIInfo",
                                               .optionString = "00010015008600020000",
                                               .valuesFormat = "'%s',%d,%d,%d,'%s',%d",
                                               .valuesRoom = 69,
                                               .definitionName = "include/Db/Proc/GetPatchINIInfo",
                                               .logLine = 0};

// Takes a service pack out of the INI records of a release and OS.
#define UPD_DB_COLUMNS_DeleteServicePackINIInfo(COL) COL(rupdateCount, "i")
inline constexpr DBColumnDesc kDeleteServicePackINIInfoColumns[] = {
    UPD_DB_COLUMNS_DeleteServicePackINIInfo(UPD_DB_SCHEMA_COLUMN)};
// Two integers and a closing text give 10 + 24 = 34. SetPatchINIInfoNew has the same shape but
// needs 35, the N prefix being the extra character.
inline constexpr DBFamilyDesc kDeleteServicePackINIInfo{
    .object = {.name = "DeleteServicePackINIInfo",
               .kind = DB_KIND_PROCEDURE,
               .columns = kDeleteServicePackINIInfoColumns},
    .family = "DeleteServicePackINIInfo",
    .optionString = "00010006020200020000",
    .valuesFormat = "%d,%d,'%s'",
    .valuesRoom = 34,
    .definitionName = "include/Db/Proc/DeleteServicePackINIInfo",
    .logLine = 0};

// Stores a client's installed-update summary; no output columns.
#define UPD_DB_COLUMNS_SetInstalledUpdateSummary(COL)
// The last two texts go in as Unicode literals, the third input as a plain one, which SQL Server
// reads in the database's code page. The format has 28 characters and four %d, so 28 + 48 = 76. As
// with PatchInputXmlConfigIni, the empty column list means that .columns is not set.
inline constexpr DBFamilyDesc kSetInstalledUpdateSummary{
    .object = {.name = "SetInstalledUpdateSummary", .kind = DB_KIND_PROCEDURE},
    .family = "SetInstalledUpdateSummary",
    .optionString = "00010002008800020000",
    .valuesFormat = "%d,%d,'%s',%d,%d,N'%s',N'%s'",
    .valuesRoom = 76,
    .definitionName = "include/Db/Proc/SetInstalledUpdateSummary",
    .logLine = 0};

// Counts a client's OS upgrade schedules (its third input is the client id).
#define UPD_DB_COLUMNS_TM_HasOSCTask(COL) COL(noTasks, "i")
inline constexpr DBColumnDesc kTM_HasOSCTaskColumns[] = {
    UPD_DB_COLUMNS_TM_HasOSCTask(UPD_DB_SCHEMA_COLUMN)};
// Four integers and three commas give 11 + 48 = 59. All four inputs share a type, so only their
// places tell them apart, and a client id put anywhere but third would still format without
// complaint.
inline constexpr DBFamilyDesc kTM_HasOSCTask{.object = {.name = "TM_HasOSCTask",
                                                        .kind = DB_KIND_PROCEDURE,
                                                        .columns = kTM_HasOSCTaskColumns},
                                             .family = "TM_HasOSCTask",
                                             .optionString = "v1.2.178.1.112.1",
                                             .valuesFormat = "%d,%d,%d,%d",
                                             .valuesRoom = 59,
                                             .definitionName = "include/Db/Proc/TM_HasOSCTask",
                                             .logLine = 0};

// Recomputes the version strings of one client (0: all).
#define UPD_DB_COLUMNS_UpdateVersionStringProp(COL) COL(rcount, "i")
inline constexpr DBColumnDesc kUpdateVersionStringPropColumns[] = {
    UPD_DB_COLUMNS_UpdateVersionStringProp(UPD_DB_SCHEMA_COLUMN)};
// Input 0 widens the call from one client to all of them, so an id left at 0 by mistake would
// start the full recomputation. The lone %d gives 2 + 12 = 14.
inline constexpr DBFamilyDesc kUpdateVersionStringProp{
    .object = {.name = "UpdateVersionStringProp",
               .kind = DB_KIND_PROCEDURE,
               .columns = kUpdateVersionStringPropColumns},
    .family = "UpdateVersionStringProp",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "include/Db/Proc/UpdateVersionStringProp",
    .logLine = 0};

// Whether a source client is a remote cache (or a proxy) for a destination client.
#define UPD_DB_COLUMNS_PatchVerifySource(COL) \
    COL(oIsSourceClientRC, "i")               \
    COL(oDestinationInstallDir, "s4097")      \
    COL(oIsVUZProxy, "i")
// The two yes-or-no answers are integers, with the install directory between them; its size,
// s4097, is the largest stated in this header.
inline constexpr DBColumnDesc kPatchVerifySourceColumns[] = {
    UPD_DB_COLUMNS_PatchVerifySource(UPD_DB_SCHEMA_COLUMN)};
// Both inputs are texts, so no %d adds to the room and valuesRoom is the bare length of the
// format, 9. The texts themselves can be far longer, so this number alone cannot serve as the size
// of the finished values.
inline constexpr DBFamilyDesc kPatchVerifySource{
    .object = {.name = "PatchVerifySource",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchVerifySourceColumns},
    .family = "PatchVerifySource",
    .optionString = "00010001000400030000",
    .valuesFormat = "'%s','%s'",
    .valuesRoom = 9,
    .definitionName = "include/Db/Proc/PatchVerifySource",
    .logLine = 0};

// The releases, update OSes and binary sets of the clients a remote cache serves, with packages.
#define UPD_DB_COLUMNS_GetUAAssocClAndPkgList(COL) \
    COL(UAClientId, "i")                           \
    COL(releaseId, "i")                            \
    COL(updateOSId, "i")                           \
    COL(binarySetId, "i")                          \
    COL(PackageList, "s")
inline constexpr DBColumnDesc kGetUAAssocClAndPkgListColumns[] = {
    UPD_DB_COLUMNS_GetUAAssocClAndPkgList(UPD_DB_SCHEMA_COLUMN)};
// Three integers give 8 + 36 = 44; at their longest they take 35 characters, commas included.
inline constexpr DBFamilyDesc kGetUAAssocClAndPkgList{
    .object = {.name = "GetUAAssocClAndPkgList",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetUAAssocClAndPkgListColumns},
    .family = "GetUAAssocClAndPkgList",
    .optionString = "00010005003400010000",
    .valuesFormat = "%d,%d,%d",
    .valuesRoom = 44,
    .definitionName = "include/Db/Proc/GetUAAssocClAndPkgList",
    .logLine = 0};

// Adjusts a package list for a remote operation.
#define UPD_DB_COLUMNS_SimAdjustPkgListForRemoteOperation(COL) COL(o_pkgList, "s")
inline constexpr DBColumnDesc kSimAdjustPkgListForRemoteOperationColumns[] = {
    UPD_DB_COLUMNS_SimAdjustPkgListForRemoteOperation(UPD_DB_SCHEMA_COLUMN)};
// object.name begins with a small s and family with a capital. definitionName follows the first
// spelling, while the macro and the constants above follow the second, so a search for one form
// has to ignore case to find the other. The package list goes in as a quoted text, followed by six
// integers: 22 + 72 = 94.
inline constexpr DBFamilyDesc kSimAdjustPkgListForRemoteOperation{
    .object = {.name = "simAdjustPkgListForRemoteOperation",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimAdjustPkgListForRemoteOperationColumns},
    .family = "SimAdjustPkgListForRemoteOperation",
    .optionString = "00010001000200140000",
    .valuesFormat = "'%s',%d,%d,%d,%d,%d,%d",
    .valuesRoom = 94,
    .definitionName = "include/Db/Proc/simAdjustPkgListForRemoteOperation",
    .logLine = 0};

// Marks the status of remote caches (1, 0, 0: all invalid).
#define UPD_DB_COLUMNS_SimSetHVRemoteCacheStatus(COL) COL(nRowsUpdated, "i")
inline constexpr DBColumnDesc kSimSetHVRemoteCacheStatusColumns[] = {
    UPD_DB_COLUMNS_SimSetHVRemoteCacheStatus(UPD_DB_SCHEMA_COLUMN)};
// For the call 1, 0, 0 the formatted values take 5 characters, well within the 44. The spelling is
// split as in the family above: a small s in object.name and definitionName, a capital in family.
inline constexpr DBFamilyDesc kSimSetHVRemoteCacheStatus{
    .object = {.name = "simSetHVRemoteCacheStatus",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimSetHVRemoteCacheStatusColumns},
    .family = "SimSetHVRemoteCacheStatus",
    .optionString = "00010001000200020000",
    .valuesFormat = "%d,%d,%d",
    .valuesRoom = 44,
    .definitionName = "include/Db/Proc/simSetHVRemoteCacheStatus",
    .logLine = 0};

// Replaces what a remote cache holds from its CacheOpReq document.
#define UPD_DB_COLUMNS_PatchSetUpdateAgentCacheDetails(COL) COL(oErrorCode, "i")
inline constexpr DBColumnDesc kPatchSetUpdateAgentCacheDetailsColumns[] = {
    UPD_DB_COLUMNS_PatchSetUpdateAgentCacheDetails(UPD_DB_SCHEMA_COLUMN)};
// The document comes first and an integer follows: 7 + 12 = 19. However large the document is, its
// length is not part of that number.
inline constexpr DBFamilyDesc kPatchSetUpdateAgentCacheDetails{
    .object = {.name = "PatchSetUpdateAgentCacheDetails",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchSetUpdateAgentCacheDetailsColumns},
    .family = "PatchSetUpdateAgentCacheDetails",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "'%s',%d",
    .valuesRoom = 19,
    .definitionName = "Db/Proc/PatchSetUpdateAgentCacheDetails",
    .logLine = 366};

// The patch level of every client of a cloud per application type.
#define UPD_DB_COLUMNS_GetPatchLevelOfClientsInCloud(COL) \
    COL(oClientId, "i")                                   \
    COL(oAppTypeId, "i")                                  \
    COL(oHighestSP, "i")                                  \
    COL(oAdditionalUpdates, "s")                          \
    COL(oMissingUpdates, "s")                             \
    COL(oSPMinorVersion, "i")                             \
    COL(oError, "i")                                      \
    COL(oErrorStr, "s")
// The minor version stands sixth here, after the two update lists, while GetPatchInfo has it
// second, right after highestSP; code that carries values between the two cannot rely on position.
// oError and oErrorStr are ordinary columns of the same row, so they arrive beside the data, not
// in place of it.
inline constexpr DBColumnDesc kGetPatchLevelOfClientsInCloudColumns[] = {
    UPD_DB_COLUMNS_GetPatchLevelOfClientsInCloud(UPD_DB_SCHEMA_COLUMN)};
// One integer goes in, but the answer spans clients and application types, so a caller has to read
// on past the first row.
inline constexpr DBFamilyDesc kGetPatchLevelOfClientsInCloud{
    .object = {.name = "GetPatchLevelOfClientsInCloud",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetPatchLevelOfClientsInCloudColumns},
    .family = "GetPatchLevelOfClientsInCloud",
    .optionString = "00010007021000010000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "Db/Proc/GetPatchLevelOfClientsInCloud",
    .logLine = 514};

// Answers a GetSilServerForSilClientReq document with a GetSilTypeForClientResp document.
#define UPD_DB_COLUMNS_GetSilServerForSilClient(COL) COL(o_silOutput, "s")
inline constexpr DBColumnDesc kGetSilServerForSilClientColumns[] = {
    UPD_DB_COLUMNS_GetSilServerForSilClient(UPD_DB_SCHEMA_COLUMN)};
// Request and answer are both whole documents, so this family has one quoted input and one text
// column without a size. valuesRoom 4 counts just the two quotes and the %s.
inline constexpr DBFamilyDesc kGetSilServerForSilClient{
    .object = {.name = "GetSilServerForSilClient",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetSilServerForSilClientColumns},
    .family = "GetSilServerForSilClient",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "Db/Proc/GetSilServerForSilClient",
    .logLine = 386};

// Stores the integrity of one service-pack side of a remote cache.
#define UPD_DB_COLUMNS_SetSPIntegrityFlag(COL) \
    COL(o_errorCode, "i")                      \
    COL(o_infoString, "s511")
inline constexpr DBColumnDesc kSetSPIntegrityFlagColumns[] = {
    UPD_DB_COLUMNS_SetSPIntegrityFlag(UPD_DB_SCHEMA_COLUMN)};
// Eight integers and one text, the text in eighth place: 28 + 96 = 124, the largest valuesRoom in
// this header. Reordering the inputs would leave that number as it is, so it cannot reveal a
// mismatch between the format and its arguments.
inline constexpr DBFamilyDesc kSetSPIntegrityFlag{.object = {.name = "SetSPIntegrityFlag",
                                                             .kind = DB_KIND_PROCEDURE,
                                                             .columns = kSetSPIntegrityFlagColumns},
                                                  .family = "SetSPIntegrityFlag",
                                                  .optionString = "00010001000200090000",
                                                  .valuesFormat = "%d,%d,%d,%d,%d,%d,%d,'%s',%d",
                                                  .valuesRoom = 124,
                                                  .definitionName = "Db/Proc/SetSPIntegrityFlag",
                                                  .logLine = 399};

// The update OS id of a client.
#define UPD_DB_COLUMNS_PatchGetOSIdForClient(COL) COL(nOsId, "i")
inline constexpr DBColumnDesc kPatchGetOSIdForClientColumns[] = {
    UPD_DB_COLUMNS_PatchGetOSIdForClient(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kPatchGetOSIdForClient{
    .object = {.name = "PatchGetOSIdForClient",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetOSIdForClientColumns},
    .family = "PatchGetOSIdForClient",
    .optionString = "00010001000200010000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "Db/Proc/PatchGetOSIdForClient",
    .logLine = 364};

// Whether one side (release, OS, service pack) is valid on a cache.
#define UPD_DB_COLUMNS_PatchGetMultiCacheValidityForSide(COL) COL(isSPValid, "i")
inline constexpr DBColumnDesc kPatchGetMultiCacheValidityForSideColumns[] = {
    UPD_DB_COLUMNS_PatchGetMultiCacheValidityForSide(UPD_DB_SCHEMA_COLUMN)};
// Seven integers give 20 + 84 = 104. SetPatchMultiCacheInfo arrives at the same 104 from six
// integers and three texts, so equal numbers do not mean equal formats.
inline constexpr DBFamilyDesc kPatchGetMultiCacheValidityForSide{
    .object = {.name = "PatchGetMultiCacheValidityForSide",
               .kind = DB_KIND_PROCEDURE,
               .columns = kPatchGetMultiCacheValidityForSideColumns},
    .family = "PatchGetMultiCacheValidityForSide",
    .optionString = "00010001000400020000",
    .valuesFormat = "%d,%d,%d,%d,%d,%d,%d",
    .valuesRoom = 104,
    .definitionName = "Db/Proc/PatchGetMultiCacheValidityForSide",
    .logLine = 376};

// Records the appliance OSes of a remote cache (operations 1 to 4).
#define UPD_DB_COLUMNS_SetPatchApplianceOS(COL) COL(rcount, "i")
inline constexpr DBColumnDesc kSetPatchApplianceOSColumns[] = {
    UPD_DB_COLUMNS_SetPatchApplianceOS(UPD_DB_SCHEMA_COLUMN)};
// The format and valuesRoom equal those of GetPatchApplianceOSValidity: two integers and a quoted
// text, 10 + 24 = 34. Each descriptor has its own literals, so a change to the inputs of one does
// not carry over to the other.
inline constexpr DBFamilyDesc kSetPatchApplianceOS{
    .object = {.name = "SetPatchApplianceOS",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSetPatchApplianceOSColumns},
    .family = "SetPatchApplianceOS",
    .optionString = "00010001000400020000",
    .valuesFormat = "%d,%d,'%s'",
    .valuesRoom = 34,
    .definitionName = "Db/Proc/SetPatchApplianceOS",
    .logLine = 365};

// Whether an appliance OS is present on a remote cache.
#define UPD_DB_COLUMNS_GetPatchApplianceOSValidity(COL) COL(isOSValid, "i")
inline constexpr DBColumnDesc kGetPatchApplianceOSValidityColumns[] = {
    UPD_DB_COLUMNS_GetPatchApplianceOSValidity(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kGetPatchApplianceOSValidity{
    .object = {.name = "GetPatchApplianceOSValidity",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetPatchApplianceOSValidityColumns},
    .family = "GetPatchApplianceOSValidity",
    .optionString = "00010001000400020000",
    .valuesFormat = "%d,%d,'%s'",
    .valuesRoom = 34,
    .definitionName = "Db/Proc/GetPatchApplianceOSValidity",
    .logLine = 364};

// Answers an IsForceClientSideDownloadSetReq document with its answer document.
#define UPD_DB_COLUMNS_IsForceClientSideDownloadSet(COL) COL(o_outxml, "s")
inline constexpr DBColumnDesc kIsForceClientSideDownloadSetColumns[] = {
    UPD_DB_COLUMNS_IsForceClientSideDownloadSet(UPD_DB_SCHEMA_COLUMN)};
// Shaped like GetSilServerForSilClient: one document in as a quoted text, one out as an unsized
// column. There is no separate error column, so o_outxml is all that a row gives the caller.
inline constexpr DBFamilyDesc kIsForceClientSideDownloadSet{
    .object = {.name = "IsForceClientSideDownloadSet",
               .kind = DB_KIND_PROCEDURE,
               .columns = kIsForceClientSideDownloadSetColumns},
    .family = "IsForceClientSideDownloadSet",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "Db/Proc/IsForceClientSideDownloadSet",
    .logLine = 387};

// The service packs configured for a remote cache, as one InstalledVerOs document.
#define UPD_DB_COLUMNS_SimGetRCConfiguredSPs(COL) COL(o_xmlText, "s")
inline constexpr DBColumnDesc kSimGetRCConfiguredSPsColumns[] = {
    UPD_DB_COLUMNS_SimGetRCConfiguredSPs(UPD_DB_SCHEMA_COLUMN)};
// The service packs come back in a single text column, so the caller parses a document instead of
// counting rows. As with the other descriptors, this one reaches BoundFamilies() only through its
// address in kClientCacheProcFamilies below; a descriptor left out of that list still compiles but
// is not bound.
inline constexpr DBFamilyDesc kSimGetRCConfiguredSPs{
    .object = {.name = "SimGetRCConfiguredSPs",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSimGetRCConfiguredSPsColumns},
    .family = "SimGetRCConfiguredSPs",
    .optionString = "00010001000400040000",
    .valuesFormat = "%d",
    .valuesRoom = 14,
    .definitionName = "Db/Proc/SimGetRCConfiguredSPs",
    .logLine = 386};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kClientCacheProcFamilies[] = {
    &kGetPatchUpdateAgentInfo,
    &kGetPatchInfo,
    &kSetPatchMultiCacheInfo,
    &kSetPatchINIInfoNew,
    &kPatchInputXmlConfigIni,
    &kGetPatchINIInfo,
    &kDeleteServicePackINIInfo,
    &kSetInstalledUpdateSummary,
    &kTM_HasOSCTask,
    &kUpdateVersionStringProp,
    &kPatchVerifySource,
    &kGetUAAssocClAndPkgList,
    &kSimAdjustPkgListForRemoteOperation,
    &kSimSetHVRemoteCacheStatus,
    &kPatchSetUpdateAgentCacheDetails,
    &kGetPatchLevelOfClientsInCloud,
    &kGetSilServerForSilClient,
    &kSetSPIntegrityFlag,
    &kPatchGetOSIdForClient,
    &kPatchGetMultiCacheValidityForSide,
    &kSetPatchApplianceOS,
    &kGetPatchApplianceOSValidity,
    &kIsForceClientSideDownloadSet,
    &kSimGetRCConfiguredSPs,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
