// Update descriptions, update agents (software caches), remote-cache contents and the packages
// installed on clients. The tables with a binding family are described in PatchFamilies.h.
#include "platform/db/schema/BuiltinSchema.h"
#include "platform/db/schema/PatchFamilies.h"

namespace platform::db::schema {
namespace {

// Shared by the two descriptors below whose key column is spelled id in lower case. A change here
// alters the key of both at once, so a table that needs another key gets its own array.
constexpr const char* kId[] = {"id"};

// The place of id in this list has no bearing on the key, because keys, identity and indexes refer
// to columns by name. Renaming a column means changing those strings too, and the compiler won't
// notice one that was missed.
constexpr DBColumnDesc kPatchIni[] = {{"ReleaseId", "i"},       {"OSId", "i"},
                                      {"PatchName", "s511"},    {"PatchId", "i"},
                                      {"AliasName", "s511"},    {"Servicepacks", "s511"},
                                      {"AppTypeList", "s4097"}, {"RebootPkgList", "s511"},
                                      {"Obsoletes", "s4097"},   {"Requires", "s"},
                                      {"SpaceRequired", "i"},   {"HasJar", "i"},
                                      {"Flags", "i"},           {"id", "i"}};
// One string holds the whole column list, so this is a single index over three columns, not three
// indexes. Their order counts: a search by ReleaseId, or by ReleaseId and PatchId, can use it,
// while one by OSId alone gains little.
constexpr DBIndexDesc kPatchIniIndexes[] = {{"ReleaseId, PatchId, OSId"}};
constexpr DBObjectDesc kPatchIniTable{.name = "PatchINI",
                                      .columns = kPatchIni,
                                      .keys = kId,
                                      .identityColumn = "id",
                                      .indexes = kPatchIniIndexes};

constexpr DBColumnDesc kAgentInfo[] = {
    {"id", "i"},           {"clientId", "i"},  {"isLocalDrive", "i"},  {"cachePath", "s511"},
    {"username", "s511"},  {"passwd", "s511"}, {"isEnabled", "i"},     {"autoSyncWithHV", "i"},
    {"inSyncWithHV", "i"}, {"isDeleted", "i"}, {"packageStatus", "i"}, {"SWSharePath", "s511"}};
constexpr DBIndexDesc kAgentInfoIndexes[] = {{"clientId"}};
constexpr DBObjectDesc kAgentInfoTable{.name = "PatchUpdateAgentInfo",
                                       .columns = kAgentInfo,
                                       .keys = kId,
                                       .identityColumn = "id",
                                       .indexes = kAgentInfoIndexes};

constexpr DBColumnDesc kAdditionalPackage[] = {{"PkgId", "i"},
                                               {"Name", "s257"},
                                               {"BinarySetId", "i"},
                                               {"OSName", "s1025"},
                                               {"InstallCmd", "s1025"},
                                               {"PostInstallCmd", "s1025"},
                                               {"UnInstallCmd", "s1025"},
                                               {"installRetCode", "i"},
                                               {"uninstallRetCode", "i"},
                                               {"spare1", "i"},
                                               {"spare2", "s1025"},
                                               {"spare3", "i"},
                                               {"IsAvailable", "i"},
                                               {"NoMultiselect", "i"},
                                               {"RebootReq", "i"},
                                               {"CanUninstall", "i"},
                                               {"InstallFromShare", "i"},
                                               {"UninstallFromShare", "i"},
                                               {"FolderName", "s1025"},
                                               {"DisplayName", "s257"},
                                               {"spare4", "s"}};
// The key is the pair: the same PkgId may appear once for each BinarySetId, so a lookup by PkgId
// alone can return several rows.
constexpr const char* kAdditionalPackageKeys[] = {"PkgId", "BinarySetId"};
constexpr DBIndexDesc kAdditionalPackageIndexes[] = {{"OSName"}};
// No identityColumn is set, unlike in the other tables defined here, so whoever inserts a row has
// to supply both key values.
constexpr DBObjectDesc kAdditionalPackageTable{.name = "simAdditionalPackage",
                                               .columns = kAdditionalPackage,
                                               .keys = kAdditionalPackageKeys,
                                               .indexes = kAdditionalPackageIndexes};

constexpr DBColumnDesc kApplianceOS[] = {
    {"id", "i"}, {"type", "i"}, {"name", "s4097"}, {"bExistInCache", "i"}, {"clientId", "i"}};
constexpr DBIndexDesc kApplianceOSIndexes[] = {{"clientId"}};
// The key list is empty although id is the identity column, so this description declares no key on
// id. Code that walks a table's key columns must cope with an empty list.
constexpr DBObjectDesc kApplianceOSTable{.name = "patchApplianceOS",
                                         .columns = kApplianceOS,
                                         .keys = {},
                                         .identityColumn = "id",
                                         .indexes = kApplianceOSIndexes};

// One row per client and installed package with its patch level and baseline.
constexpr DBColumnDesc kInstalled[] = {{"ID", "i"},
                                       {"ClientId", "i"},
                                       {"simPackageID", "i"},
                                       {"ReleaseId", "i"},
                                       {"InstallTime", "x"},
                                       {"HighestSP", "i"},
                                       {"SPMinorVersion", "i"},
                                       {"AdditionalPatches", "s"},
                                       {"MissingPatches", "s"},
                                       {"Name", "s512"},
                                       {"Baseline", "i"},
                                       {"InstallState", "i"},
                                       {"SPText", "s"},
                                       {"UpdateText", "s"},
                                       {"Reason", "s"},
                                       {"Flags", "i"}};
// Spelled ID to match this table's own column, so the shared kId with its lower-case id isn't used
// here.
constexpr const char* kInstalledKeys[] = {"ID"};
// Two separate indexes. The first serves searches by ClientId, with or without simPackageID; it's
// sorted by ClientId first, so finding the clients that have a given package needs the second.
constexpr DBIndexDesc kInstalledIndexes[] = {{"ClientId, simPackageID"}, {"simPackageID"}};
constexpr DBObjectDesc kInstalledTable{.name = "SimInstalledPackages",
                                       .columns = kInstalled,
                                       .keys = kInstalledKeys,
                                       .identityColumn = "ID",
                                       .indexes = kInstalledIndexes};

}  // namespace

// The pointers lead to constants with static storage, so they stay valid for the whole run and the
// caller must not delete them. Defining a descriptor above isn't enough: a table is part of the
// result only if it's listed here. The multi-cache entry is the object member of a binding family,
// so its columns aren't spelled out in this list of tables.
std::vector<const DBObjectDesc*> PatchTables() {
    return {&kPatchIniTable,    &kAgentInfoTable,         &kAdditionalPackageTable,
            &kApplianceOSTable, &kPatchMultiCache.object, &kInstalledTable};
}

}  // namespace platform::db::schema
