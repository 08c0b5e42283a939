/*
 * Joins the catalogue's per-group lists into flat ones: vectors of table descriptions for the
 * schema, and spans of family descriptors for the bindings. The two sides are listed separately,
 * so a table with a family, such as simPackage, has to stand in both CatalogueTables() and
 * kCatalogueFamilies.
 */
#include "platform/dbcatalog/schema/BuiltinSchema.h"

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "platform/dbcatalog/schema/CatalogueFamilies.h"
#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "platform/dbcatalog/schema/ClientFamilies.h"
#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "platform/dbcatalog/schema/JobFamilies.h"
#include "platform/dbcatalog/schema/PatchFamilies.h"
#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"

namespace platform::db::schema {

std::vector<const DBObjectDesc*> BuiltinTables() {
    std::vector<const DBObjectDesc*> all;
    // The order of this list is the order of the result; duplicates are not removed.
    for (auto group : {CatalogueTables(), JobTables(), ClientTables(), PatchTables(), SuiteTables(),
                       DownloadEngineTables(), ClientCacheTables()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

std::span<const std::span<const DBFamilyDesc* const>> AllBoundFamilyGroups() {
    // Static storage keeps the array alive after the return, since the result is only a view of
    // it.
    static constexpr std::span<const DBFamilyDesc* const> kGroups[] = {
        kCatalogueFamilies,      kJobFamilies,
        kClientFamilies,         kPatchFamilies,
        kRemoteCacheFamilies,    kDownloadEngineFamilies,
        kAgentAndClientFamilies, kClientCacheProcFamilies,
    };
    return kGroups;
}

std::vector<const DBFamilyDesc*> BoundFamilies() {
    std::vector<const DBFamilyDesc*> all;
    for (auto group : AllBoundFamilyGroups()) all.insert(all.end(), group.begin(), group.end());
    return all;
}

}  // namespace platform::db::schema
