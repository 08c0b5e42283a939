// The software catalogue: releases, packages, operating systems and binary sets. The tables
// with a binding family are described in CatalogueFamilies.h.
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"

namespace platform::db::schema {
namespace {

constexpr const char* kId[] = {"id"};

constexpr DBColumnDesc kOperatingSystem[] = {{"id", "i"},
                                             {"name", "s257", 0, 0, DBColumnNoCase},
                                             {"displayName", "s257"},
                                             {"platformType", "i"}};
constexpr DBObjectDesc kOperatingSystemTable{
    .name = "simOperatingSystem", .columns = kOperatingSystem, .keys = kId, .indexes = {}};

// Which package serves an application type on an operating system (operating system 0: any).
constexpr DBColumnDesc kAppTypePackage[] = {
    {"AppTypeId", "i"}, {"simOperatingSystemId", "i"}, {"simPackageID", "i"}};
constexpr const char* kAppTypePackageKeys[] = {"AppTypeId", "simOperatingSystemId"};
constexpr DBObjectDesc kAppTypePackageTable{.name = "simAppTypeToPackage",
                                            .columns = kAppTypePackage,
                                            .keys = kAppTypePackageKeys,
                                            .indexes = {}};

}  // namespace

std::vector<const DBObjectDesc*> CatalogueTables() {
    return {&kSimAllVeltraneRel.object, &kSimPackage.object,    &kPatchUpdateOS.object,
            &kSimBinarySet.object,      &kOperatingSystemTable, &kAppTypePackageTable};
}

}  // namespace platform::db::schema
