// Binding families of the remote caches' procedures: the content configuration, the multi-cache
// information of one side and the client lists of an update agent. Their behaviour is registered
// in platform/dbcatalog/procedures (agents/AgentProcedures.h). See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// Describes five stored procedures in the form used for tables: columns are the columns of the
// result, kind marks the object as a procedure, and there are no keys or indexes. The arguments
// appear only in valuesFormat, a printf-style pattern whose order and types the caller's values
// must match. valuesRoom is tied to that pattern, so the two are changed together. The procedures
// are reached through kRemoteCacheFamilies at the end.
#define UPD_DB_COLUMNS_GetPatchUAContentConfig(COL) COL(outputXML, "s")
inline constexpr DBColumnDesc kGetPatchUAContentConfigColumns[] = {
    UPD_DB_COLUMNS_GetPatchUAContentConfig(UPD_DB_SCHEMA_COLUMN)};
// valuesRoom equals the length of the pattern plus 12 for each %d: 11 + 4 * 12 = 59. The longest
// 32-bit value, -2147483648, takes 11 characters and so fits its share.
inline constexpr DBFamilyDesc kGetPatchUAContentConfig{
    .object = {.name = "GetPatchUAContentConfig",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetPatchUAContentConfigColumns},
    .family = "GetPatchUAContentConfig",
    .optionString = "00010002008600020000",
    .valuesFormat = "%d,%d,%d,%d",
    .valuesRoom = 59,
    .definitionName = "include/Db/Proc/GetPatchUAContentConfig",
    .logLine = 389};

// A procedure that sets something still has a result to read: one integer column.
#define UPD_DB_COLUMNS_SetPatchUAContentConfig(COL) COL(rcount, "i")
inline constexpr DBColumnDesc kSetPatchUAContentConfigColumns[] = {
    UPD_DB_COLUMNS_SetPatchUAContentConfig(UPD_DB_SCHEMA_COLUMN)};
// 10 characters of pattern plus 2 * 12 for the numbers give 34. The %s adds nothing, as the length
// of its text is known only at run time and is not part of valuesRoom.
inline constexpr DBFamilyDesc kSetPatchUAContentConfig{
    .object = {.name = "SetPatchUAContentConfig",
               .kind = DB_KIND_PROCEDURE,
               .columns = kSetPatchUAContentConfigColumns},
    .family = "SetPatchUAContentConfig",
    .optionString = "00010006004400050000",
    .valuesFormat = "%d,'%s',%d",
    .valuesRoom = 34,
    .definitionName = "include/Db/Proc/SetPatchUAContentConfig",
    .logLine = 365};

// These types are the result's own and are not derived from a table: oHighestSP is "s101" here,
// while HighestSP in PatchMultiCache is "s511".
#define UPD_DB_COLUMNS_GetPatchMultiCacheInfo(COL) \
    COL(oUpdateAgentId, "i")                       \
    COL(oRelease, "i")                             \
    COL(oOSType, "i")                              \
    COL(oHighestSP, "s101")                        \
    COL(oIsSPValid, "i")                           \
    COL(oAddUpdates, "s")                          \
    COL(oTransactionId, "i")                       \
    COL(oRevisionId, "i")                          \
    COL(oUpdatePackNumber, "i")                    \
    COL(oFriendlyName, "s65")
inline constexpr DBColumnDesc kGetPatchMultiCacheInfoColumns[] = {
    UPD_DB_COLUMNS_GetPatchMultiCacheInfo(UPD_DB_SCHEMA_COLUMN)};
// Five numbers: 14 characters of pattern plus 5 * 12 make 74. A sixth argument would add 3
// characters (",%d") and 12 more, giving 89.
inline constexpr DBFamilyDesc kGetPatchMultiCacheInfo{
    .object = {.name = "GetPatchMultiCacheInfo",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetPatchMultiCacheInfoColumns},
    .family = "GetPatchMultiCacheInfo",
    .optionString = "00010005006600080000",
    .valuesFormat = "%d,%d,%d,%d,%d",
    .valuesRoom = 74,
    .definitionName = "include/Db/Proc/GetPatchMultiCacheInfo",
    .logLine = 494};

// With a single integer column, a list of clients comes back as one row per client.
#define UPD_DB_COLUMNS_GetClientsForUA(COL) COL(oclientId, "i")
inline constexpr DBColumnDesc kGetClientsForUAColumns[] = {
    UPD_DB_COLUMNS_GetClientsForUA(UPD_DB_SCHEMA_COLUMN)};
// The smallest numeric case: 2 characters of pattern plus 12 make 14.
inline constexpr DBFamilyDesc kGetClientsForUA{.object = {.name = "GetClientsForUA",
                                                          .kind = DB_KIND_PROCEDURE,
                                                          .columns = kGetClientsForUAColumns},
                                               .family = "GetClientsForUA",
                                               .optionString = "00010001029400010000",
                                               .valuesFormat = "%d",
                                               .valuesRoom = 14,
                                               .definitionName = "include/Db/Proc/GetClientsForUA",
                                               .logLine = 362};

// Release and operating system belong together in a row; neither column alone is the answer.
#define UPD_DB_COLUMNS_GetUpdateOSTypesFromClientList(COL) \
    COL(oRelease, "i")                                     \
    COL(oOSType, "i")
inline constexpr DBColumnDesc kGetUpdateOSTypesFromClientListColumns[] = {
    UPD_DB_COLUMNS_GetUpdateOSTypesFromClientList(UPD_DB_SCHEMA_COLUMN)};
// The only argument is text, so valuesRoom is just the 4 characters of the pattern. The quotes are
// part of the pattern, and the argument is passed without them.
inline constexpr DBFamilyDesc kGetUpdateOSTypesFromClientList{
    .object = {.name = "GetUpdateOSTypesFromClientList",
               .kind = DB_KIND_PROCEDURE,
               .columns = kGetUpdateOSTypesFromClientListColumns},
    .family = "GetUpdateOSTypesFromClientList",
    .optionString = "00d:0000000000000000",
    .valuesFormat = "'%s'",
    .valuesRoom = 4,
    .definitionName = "include/Db/Proc/GetUpdateOSTypesFromClientList",
    .logLine = 376};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kRemoteCacheFamilies[] = {
    &kGetPatchUAContentConfig, &kSetPatchUAContentConfig,        &kGetPatchMultiCacheInfo,
    &kGetClientsForUA,         &kGetUpdateOSTypesFromClientList,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
