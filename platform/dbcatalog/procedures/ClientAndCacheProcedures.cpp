/*
 * Builds the list that ties the database names of the client and cache procedures to their bodies
 * and access modes. The vector is new on each call and belongs to the caller, so changing it
 * affects no other list.
 */
#include "platform/dbcatalog/procedures/ClientAndCacheProcedures.h"

namespace platform::db::procedures {

std::vector<BuiltinProcedure> ClientAndCacheProcedures() {
    constexpr auto R = DBProcedureAccess::ReadOnly;
    constexpr auto W = DBProcedureAccess::Writes;
    // W goes with the bodies that change tables, which must run atomically; R goes with those that
    // only answer. simAdjustPkgListForRemoteOperation is R despite its name, since it hands the
    // package list back as given. A new body needs its row here as well as its declaration in the
    // header.
    return {
        {"SetPatchMultiCacheInfo", W, SetPatchMultiCacheInfo},
        {"PatchSetUpdateAgentCacheDetails", W, PatchSetUpdateAgentCacheDetails},
        {"SetSPIntegrityFlag", W, SetSPIntegrityFlag},
        {"PatchGetMultiCacheValidityForSide", R, PatchGetMultiCacheValidityForSide},
        {"SetPatchINIInfoNew", W, SetPatchINIInfoNew},
        {"GetPatchINIInfo", R, GetPatchINIInfo},
        {"DeleteServicePackINIInfo", W, DeleteServicePackINIInfo},
        {"PatchInputXmlConfigIni", W, PatchInputXmlConfigIni},
        {"SetInstalledUpdateSummary", W, SetInstalledUpdateSummary},
        {"UpdateVersionStringProp", W, UpdateVersionStringProp},
        {"TM_HasOSCTask", R, TM_HasOSCTask},
        {"PatchVerifySource", R, PatchVerifySource},
        {"GetPatchLevelOfClientsInCloud", R, GetPatchLevelOfClientsInCloud},
        {"GetUAAssocClAndPkgList", R, GetUAAssocClAndPkgList},
        {"simAdjustPkgListForRemoteOperation", R, SimAdjustPkgListForRemoteOperation},
        {"simSetHVRemoteCacheStatus", W, SimSetHVRemoteCacheStatus},
        {"PatchGetOSIdForClient", R, PatchGetOSIdForClient},
        {"SimGetRCConfiguredSPs", R, SimGetRCConfiguredSPs},
        {"SetPatchApplianceOS", W, SetPatchApplianceOS},
        {"GetPatchApplianceOSValidity", R, GetPatchApplianceOSValidity},
        {"GetSilServerForSilClient", R, GetSilServerForSilClient},
        {"IsForceClientSideDownloadSet", R, IsForceClientSideDownloadSet},
    };
}

}  // namespace platform::db::procedures
