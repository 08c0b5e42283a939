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
    for (auto group : {CatalogueTables(), JobTables(), ClientTables(), PatchTables(), SuiteTables(),
                       DownloadEngineTables(), ClientCacheTables()}) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

std::vector<const DBFamilyDesc*> BoundFamilies() {
    return {
        // CatalogueFamilies.h
        &kSimAllVeltraneRel,
        &kSimPackage,
        &kPatchUpdateOS,
        &kSimBinarySet,
        // JobFamilies.h
        &kJMJobInfo,
        &kPatchClientStatus,
        &kJMFailureReasonMsg,
        &kJMFailureReasonMsgParam,
        &kEvLocaleMsgs,
        // ClientFamilies.h
        &kAPP_ClientGroupAssoc,
        &kAPP_VMToPMMap,
        // PatchFamilies.h
        &kPatchMultiCache,
        // RemoteCacheFamilies.h
        &kGetPatchUAContentConfig,
        &kSetPatchUAContentConfig,
        &kGetPatchMultiCacheInfo,
        &kGetClientsForUA,
        &kGetUpdateOSTypesFromClientList,
        // DownloadEngineFamilies.h
        &kSimGetFullVersionAndOSInfo,
        &kFtpServicePackInfoSelectOps,
        &kSimGetClientPackageFullVersion,
        &kPatchGetConfig,
        &kSimGetSPVersionId,
        &kGetClientBuildAndReleaseInfo,
        &kPatchGetUpdateStatus,
        &kPatchGetDVDStatus,
        &kPatchGetOSes,
        &kPatchUpdateDVDInfo,
        &kSimGetApplianceOSes,
        &kSimUpdateUPVersion,
        &kSimGetUPInfo,
        &kSimGetAllCUs,
        &kPatchApplianceCommit,
        &kPatchUpdateApplianceEligibility,
        &kPatchGetLatestDVDForSP,
        &kPatchGetUAStatus,
        &kPatchUpdateUAStatus,
        // AgentAndClientFamilies.h
        &kAPP_Client,
        &kPatchINI,
        &kPatchUpdateAgentInfo,
        &kSimAdditionalPackage,
        &kPatchApplianceOS,
        &kAPP_ComponentProp,
        // ClientCacheProcFamilies.h
        &kGetPatchUpdateAgentInfo,
        &kGetPatchInfo,
        &kSetPatchMultiCacheInfo,
        &kSetPatchINIInfoNew,
        &kPatchInputXmlConfigIni,
        &kGetPatchINIInfo,
        &kDeleteServicePackINIInfo,
        &kSetInstalledUpdateSummary,
        &kTM_HasOSCTask,
        &kUpdateVersionStringProp,
        &kPatchVerifySource,
        &kGetUAAssocClAndPkgList,
        &kSimAdjustPkgListForRemoteOperation,
        &kSimSetHVRemoteCacheStatus,
        &kPatchSetUpdateAgentCacheDetails,
        &kGetPatchLevelOfClientsInCloud,
        &kGetSilServerForSilClient,
        &kSetSPIntegrityFlag,
        &kPatchGetOSIdForClient,
        &kPatchGetMultiCacheValidityForSide,
        &kSetPatchApplianceOS,
        &kGetPatchApplianceOSValidity,
        &kIsForceClientSideDownloadSet,
        &kSimGetRCConfiguredSPs,
    };
}

}  // namespace platform::db::schema
