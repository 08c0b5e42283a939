// Update descriptions, update agents (software caches), remote-cache contents and the packages
// installed on clients. The tables with a binding family are described in PatchFamilies.h and
// AgentAndClientFamilies.h.
#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/PatchFamilies.h"

namespace platform::db::schema {
namespace {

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
constexpr const char* kInstalledKeys[] = {"ID"};
constexpr DBIndexDesc kInstalledIndexes[] = {{"ClientId, simPackageID"}, {"simPackageID"}};
constexpr DBObjectDesc kInstalledTable{.name = "SimInstalledPackages",
                                       .columns = kInstalled,
                                       .keys = kInstalledKeys,
                                       .identityColumn = "ID",
                                       .indexes = kInstalledIndexes};

}  // namespace

std::vector<const DBObjectDesc*> PatchTables() {
    return {
        &kPatchINI.object,         &kPatchUpdateAgentInfo.object, &kSimAdditionalPackage.object,
        &kPatchApplianceOS.object, &kPatchMultiCache.object,      &kInstalledTable,
    };
}

}  // namespace platform::db::schema
