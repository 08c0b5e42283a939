// Binding families of the update-agent and remote-cache tables. See DBFamilyDesc.h.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

// One row per remote cache, release and operating system: the highest service pack and the loose
// updates the cache holds.
#define UPD_DB_COLUMNS_PatchMultiCache(COL) \
    COL(ClientId, "i")                      \
    COL(ReleaseId, "i")                     \
    COL(OSId, "i")                          \
    COL(HighestSP, "s511")                  \
    COL(AddUpdates, "s")                    \
    COL(IsSPValid, "i")                     \
    COL(SPVersionId, "i")                   \
    COL(id, "i")
inline constexpr DBColumnDesc kPatchMultiCacheColumns[] = {
    UPD_DB_COLUMNS_PatchMultiCache(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBIndexDesc kPatchMultiCacheIndexes[] = {{"ClientId, ReleaseId, OSId"}};
// The referenced names and columns are spelled as the table's definition spells them.
inline constexpr DBForeignKeyDesc kPatchMultiCacheForeignKeys[] = {
    {"APP_client", "clientId", "id"}, {"simAllVeltraneRel", "releaseId", "id"}};
inline constexpr DBFamilyDesc kPatchMultiCache{.object = {.name = "PatchMultiCache",
                                                          .columns = kPatchMultiCacheColumns,
                                                          .keys = kKeyId,
                                                          .identityColumn = "id",
                                                          .indexes = kPatchMultiCacheIndexes},
                                               .serialColumn = "id",
                                               .family = "PatchMultiCache",
                                               .defVersion = "1.2.288.9",
                                               .foreignKeys = kPatchMultiCacheForeignKeys,
                                               .definitionName = "Db/Tbl/PatchMultiCache",
                                               .logLine = 548};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kPatchFamilies[] = {
    &kPatchMultiCache,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
