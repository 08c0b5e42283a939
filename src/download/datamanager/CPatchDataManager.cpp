#include "src/download/datamanager/CPatchDataManager.h"

#include "platform/base/PatchStatus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

CPatchDataManager::CPatchDataManager(IPatchEvent& sink) : m_sink(sink) {}

uint32_t CPatchDataManager::GetStringVal(const std::string& key, const std::string& valueName,
                                         std::string& value) {
    if (QDPlatformInfo::getString(key.c_str(), valueName.c_str(), &value) != 0)
        return PATCH_STATUS_OK;
    m_sink.DebugLvl("GetStringVal", 2, "Error in querying string value for registry key [%s\\%s]",
                    key.c_str(), valueName.c_str());
    return PATCH_STATUS_UNSUPPORTED;
}

uint32_t CPatchDataManager::GetDWORDVal(const std::string& key, const std::string& valueName,
                                        uint32_t& value) {
    // The platform writes `value` only when the read succeeds, so a caller's default survives.
    if (QDPlatformInfo::getNumber(key.c_str(), valueName.c_str(), &value) != 0)
        return PATCH_STATUS_OK;
    m_sink.DebugLvl("GetDWORDVal", 2, "Error in querying DWORD value for registry key [%s\\%s]",
                    key.c_str(), valueName.c_str());
    return PATCH_STATUS_UNSUPPORTED;
}

}  // namespace nPatchDownload
