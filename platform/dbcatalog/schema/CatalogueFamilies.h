// Binding families of the software catalogue: the supported releases, the installable packages,
// the binary sets and the mapping from binary sets to update operating systems. The library only
// reads them. See DBFamilyDesc.h for the form of a descriptor.
#pragma once

#include "platform/db/schema/DBFamilyDesc.h"

// Descriptors name only the fields they set; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::db::schema {

inline constexpr const char* kKeyId[] = {"id"};

// The supported releases; the release table reads them newest first.
#define UPD_DB_COLUMNS_SimAllVeltraneRel(COL) \
    COL(id, "i")                              \
    COL(release, "s129")                      \
    COL(buildNum, "i")
inline constexpr DBColumnDesc kSimAllVeltraneRelColumns[] = {
    UPD_DB_COLUMNS_SimAllVeltraneRel(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kSimAllVeltraneRel{
    .object = {.name = "simAllVeltraneRel", .columns = kSimAllVeltraneRelColumns, .keys = kKeyId},
    .family = "SimAllVeltraneRel",
    .defVersion = "1.17.58.4",
    .definitionName = "include/Db/Tbl/SimAllVeltraneRel"};

// The installable packages.
#define UPD_DB_COLUMNS_SimPackage(COL) \
    COL(id, "i")                       \
    COL(Name, "s257")                  \
    COL(DisplayName, "s257")           \
    COL(Rank, "i")                     \
    COL(Hierarchy, "s257")             \
    COL(DescriptionID, "b")            \
    COL(InstallableFromGUI, "i")       \
    COL(SortID, "i")                   \
    COL(flag, "i")
inline constexpr DBColumnDesc kSimPackageColumns[] = {
    UPD_DB_COLUMNS_SimPackage(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kSimPackage{
    .object = {.name = "simPackage", .columns = kSimPackageColumns, .keys = kKeyId},
    .family = "SimPackage",
    .defVersion = "1.115.200.4",
    .definitionName = "include/Db/Tbl/SimPackage"};

// Binary set -> update operating system (old and new numbering).
#define UPD_DB_COLUMNS_PatchUpdateOS(COL) \
    COL(BinarySetID, "i")                 \
    COL(UpdateOSID, "i")                  \
    COL(NewUpdateOSID, "i")
inline constexpr DBColumnDesc kPatchUpdateOSColumns[] = {
    UPD_DB_COLUMNS_PatchUpdateOS(UPD_DB_SCHEMA_COLUMN)};
inline constexpr const char* kPatchUpdateOSKeys[] = {"BinarySetID"};
inline constexpr DBIndexDesc kPatchUpdateOSIndexes[] = {{"NewUpdateOSID"}};
inline constexpr DBFamilyDesc kPatchUpdateOS{.object = {.name = "PatchUpdateOS",
                                                        .columns = kPatchUpdateOSColumns,
                                                        .keys = kPatchUpdateOSKeys,
                                                        .indexes = kPatchUpdateOSIndexes},
                                             .family = "PatchUpdateOS",
                                             .defVersion = "1.2.204.1",
                                             .definitionName = "include/Db/Tbl/PatchUpdateOS"};

// The binary sets (processor families).
#define UPD_DB_COLUMNS_SimBinarySet(COL) \
    COL(id, "i")                         \
    COL(name, "s129")                    \
    COL(processorID, "i")                \
    COL(processorName, "s129")           \
    COL(procDisplayName, "s129")
inline constexpr DBColumnDesc kSimBinarySetColumns[] = {
    UPD_DB_COLUMNS_SimBinarySet(UPD_DB_SCHEMA_COLUMN)};
inline constexpr DBFamilyDesc kSimBinarySet{
    .object = {.name = "simBinarySet", .columns = kSimBinarySetColumns, .keys = kKeyId},
    .family = "SimBinarySet",
    .defVersion = "1.7.208.2",
    .definitionName = "include/Db/Tbl/SimBinarySet"};

// The bound families of this group, for BoundFamilies(); a family added to this header is
// listed here.
inline constexpr const DBFamilyDesc* kCatalogueFamilies[] = {
    &kSimAllVeltraneRel,
    &kSimPackage,
    &kPatchUpdateOS,
    &kSimBinarySet,
};

}  // namespace platform::db::schema

#pragma GCC diagnostic pop
