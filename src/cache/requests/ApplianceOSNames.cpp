// The names of the appliance families, for the cache's appliance folders and log lines.
#include "src/cache/QDUpdateCache.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

std::string QDUpdateCache::GetQDApplianceOSName(UpdatePatches::QDApplianceMainOSType type) {
    return nPatchDownload::CPatchInstallCommon::GetQDApplianceOSName(type);
}

int QDUpdateCache::GetQDApplianceOSType(const std::string& name) {
    return nPatchDownload::CPatchInstallCommon::GetQDApplianceOSType(name);
}
