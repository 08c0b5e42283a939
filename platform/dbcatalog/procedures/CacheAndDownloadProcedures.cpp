/*
 * Adds a fixed table of procedures to a list the caller owns. Each row ties a database object name
 * to its access mode and its C++ body, so that code holding the list can register or look up a
 * body by name without knowing the function.
 */
#include "platform/dbcatalog/procedures/CacheAndDownloadProcedures.h"

namespace platform::db::procedures {

void AddCacheAndDownloadProcedures(std::vector<BuiltinProcedure>* list) {
    using A = DBProcedureAccess;
    // The access is stated per row and cannot be read off the name: simGetSPVersionId sounds like
    // a lookup but is listed as Writes.
    const BuiltinProcedure procedures[] = {
        {"GetPatchUAContentConfig", A::ReadOnly, GetPatchUAContentConfig},
        {"SetPatchUAContentConfig", A::Writes, SetPatchUAContentConfig},
        {"GetPatchMultiCacheInfo", A::ReadOnly, GetPatchMultiCacheInfo},
        {"GetClientsForUA", A::ReadOnly, GetClientsForUA},
        {"GetUpdateOSTypesFromClientList", A::ReadOnly, GetUpdateOSTypesFromClientList},
        {"simGetFullVersionAndOSInfo", A::ReadOnly, SimGetFullVersionAndOSInfo},
        {"simGetClientPackageFullVersion", A::ReadOnly, SimGetClientPackageFullVersion},
        {"GetClientBuildAndReleaseInfo", A::ReadOnly, GetClientBuildAndReleaseInfo},
        {"PatchGetConfig", A::ReadOnly, PatchGetConfig},
        {"simGetSPVersionId", A::Writes, SimGetSPVersionId},
        {"FtpServicePackInfoSelectOps", A::ReadOnly, FtpServicePackInfoSelectOps},
        {"PatchGetUpdateStatus", A::ReadOnly, PatchGetUpdateStatus},
        {"PatchGetDVDStatus", A::ReadOnly, PatchGetDVDStatus},
        {"PatchGetLatestDVDForSP", A::ReadOnly, PatchGetLatestDVDForSP},
        {"PatchGetOSes", A::ReadOnly, PatchGetOSes},
        {"patchUpdateDVDInfo", A::Writes, PatchUpdateDVDInfo},
        {"simGetApplianceOSes", A::ReadOnly, SimGetApplianceOSes},
        {"simUpdateUPVersion", A::Writes, SimUpdateUPVersion},
        {"simGetAllCUs", A::ReadOnly, SimGetAllCUs},
        {"simGetUPInfo", A::ReadOnly, SimGetUPInfo},
        {"patchApplianceCommit", A::Writes, PatchApplianceCommit},
        {"patchUpdateApplianceEligibility", A::Writes, PatchUpdateApplianceEligibility},
        {"patchGetUAStatus", A::ReadOnly, PatchGetUAStatus},
        {"patchUpdateUAStatus", A::Writes, PatchUpdateUAStatus},
    };
    // Rows go after those already present, whose order is kept; a second call on the same list
    // would add every row again. The copies outlive the local array because they hold only
    // pointers to literals and functions.
    list->insert(list->end(), std::begin(procedures), std::end(procedures));
}

}  // namespace platform::db::procedures
