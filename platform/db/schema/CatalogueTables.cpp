// The software catalogue: releases, packages, operating systems and binary sets.
#include "platform/db/schema/BuiltinSchema.h"

namespace platform::db::schema {
namespace {

// Shared by the release, package, binary set and operating system tables, which are each keyed on
// id alone.
constexpr const char* kId[] = {"id"};

// Offset and size stay 0 because these columns shape the schema only; CheckRowBinding would reject
// them. The code "s129" leaves room for 128 bytes of text and the terminating NUL.
constexpr DBColumnDesc kRelease[] = {{"id", "i"}, {"release", "s129"}, {"buildNum", "i"}};
// The descriptor holds spans over kRelease and kId, not copies, so the arrays must live as long as
// it does; at namespace scope they last for the whole process.
constexpr DBObjectDesc kReleaseTable{
    .name = "simAllVeltraneRel", .columns = kRelease, .keys = kId, .indexes = {}};

// DescriptionID is the one 64-bit column here; the other numbers are 32-bit.
constexpr DBColumnDesc kPackage[] = {
    {"id", "i"},           {"Name", "s257"},       {"DisplayName", "s257"},     {"Rank", "i"},
    {"Hierarchy", "s257"}, {"DescriptionID", "b"}, {"InstallableFromGUI", "i"}, {"SortID", "i"},
    {"flag", "i"}};
constexpr DBObjectDesc kPackageTable{
    .name = "simPackage", .columns = kPackage, .keys = kId, .indexes = {}};

constexpr DBColumnDesc kUpdateOS[] = {
    {"BinarySetID", "i"}, {"UpdateOSID", "i"}, {"NewUpdateOSID", "i"}};
// With BinarySetID as the whole key, a binary set has at most one row and so one UpdateOSID.
constexpr const char* kUpdateOSKeys[] = {"BinarySetID"};
// Not unique: several binary sets may share a NewUpdateOSID.
constexpr DBIndexDesc kUpdateOSIndexes[] = {{"NewUpdateOSID"}};
constexpr DBObjectDesc kUpdateOSTable{.name = "PatchUpdateOS",
                                      .columns = kUpdateOS,
                                      .keys = kUpdateOSKeys,
                                      .indexes = kUpdateOSIndexes};

constexpr DBColumnDesc kBinarySet[] = {{"id", "i"},
                                       {"name", "s129"},
                                       {"processorID", "i"},
                                       {"processorName", "s129"},
                                       {"procDisplayName", "s129"}};
constexpr DBObjectDesc kBinarySetTable{
    .name = "simBinarySet", .columns = kBinarySet, .keys = kId, .indexes = {}};

// The two zeros are offset and size, written out only to reach the flags. Comparisons ignore
// letter case on name but not on displayName.
constexpr DBColumnDesc kOperatingSystem[] = {{"id", "i"},
                                             {"name", "s257", 0, 0, DBColumnNoCase},
                                             {"displayName", "s257"},
                                             {"platformType", "i"}};
constexpr DBObjectDesc kOperatingSystemTable{
    .name = "simOperatingSystem", .columns = kOperatingSystem, .keys = kId, .indexes = {}};

// Which package serves an application type on an operating system (operating system 0: any).
constexpr DBColumnDesc kAppTypePackage[] = {
    {"AppTypeId", "i"}, {"simOperatingSystemId", "i"}, {"simPackageID", "i"}};
// The pair is the key: application type 5 may have one row for operating system 0 and another for
// 3, but not two for 3.
constexpr const char* kAppTypePackageKeys[] = {"AppTypeId", "simOperatingSystemId"};
constexpr DBObjectDesc kAppTypePackageTable{.name = "simAppTypeToPackage",
                                            .columns = kAppTypePackage,
                                            .keys = kAppTypePackageKeys,
                                            .indexes = {}};

}  // namespace

// A table declared above becomes part of the built-in schema only when its descriptor is listed
// here.
std::vector<const DBObjectDesc*> CatalogueTables() {
    return {&kReleaseTable,   &kPackageTable,         &kUpdateOSTable,
            &kBinarySetTable, &kOperatingSystemTable, &kAppTypePackageTable};
}

}  // namespace platform::db::schema
