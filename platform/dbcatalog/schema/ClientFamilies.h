// Binding families of the client tables the library reads: client-group membership and the
// mapping of a virtual (cluster) client to its physical nodes. See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// Which client belongs to which client group; no key.
#define UPD_DB_COLUMNS_APP_ClientGroupAssoc(COL) \
    COL(clientGroupId, "i")                      \
    COL(clientId, "i")
inline constexpr DBColumnDesc kAPP_ClientGroupAssocColumns[] = {
    UPD_DB_COLUMNS_APP_ClientGroupAssoc(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBIndexDesc kAPP_ClientGroupAssocIndexes[] = {{"clientId"}, {"clientGroupId"}};
inline constexpr DBForeignKeyDesc kAPP_ClientGroupAssocForeignKeys[] = {
    {"APP_ClientGroup", "clientGroupId", "id"}, {"APP_Client", "clientId", "id"}};
inline constexpr DBFamilyDesc kAPP_ClientGroupAssoc{
    .object = {.name = "APP_ClientGroupAssoc",
               .columns = kAPP_ClientGroupAssocColumns,
               .indexes = kAPP_ClientGroupAssocIndexes},
    .family = "APP_ClientGroupAssoc",
    .defVersion = "1.6.48.1",
    .foreignKeys = kAPP_ClientGroupAssocForeignKeys,
    .definitionName = "Db/Tbl/APP_ClientGroupAssoc",
    .logLine = 448};

// A virtual client and one of its physical nodes.
#define UPD_DB_COLUMNS_APP_VMToPMMap(COL) \
    COL(VMClientId, "i")                  \
    COL(PMClientId, "i")
inline constexpr DBColumnDesc kAPP_VMToPMMapColumns[] = {
    UPD_DB_COLUMNS_APP_VMToPMMap(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kAPP_VMToPMMapKeys[] = {"VMClientId", "PMClientId"};
inline constexpr DBIndexDesc kAPP_VMToPMMapIndexes[] = {{"PMClientId"}};
inline constexpr DBForeignKeyDesc kAPP_VMToPMMapForeignKeys[] = {
    {"APP_Client", "VMClientId", "id"}, {"APP_Client", "PMClientId", "id"}};
inline constexpr DBFamilyDesc kAPP_VMToPMMap{.object = {.name = "APP_VMToPMMap",
                                                        .columns = kAPP_VMToPMMapColumns,
                                                        .keys = kAPP_VMToPMMapKeys,
                                                        .indexes = kAPP_VMToPMMapIndexes},
                                             .family = "APP_VMToPMMap",
                                             .defVersion = "1.1.278.1",
                                             .foreignKeys = kAPP_VMToPMMapForeignKeys,
                                             .definitionName = "Db/Tbl/APP_VMToPMMap",
                                             .logLine = 452};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kClientFamilies[] = {
    &kAPP_ClientGroupAssoc,
    &kAPP_VMToPMMap,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
