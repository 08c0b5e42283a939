// The operations of the patch data manager that only other kinds of server need: the central
// server answers them by doing nothing.
#include "platform/base/PatchStatus.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

// The central server keeps no record of downloaded hotfixes: the database learns of them when
// the cache is synchronised.
uint32_t CPatchDataManagerHV::StoreUpdatesInfo(int count, const std::string& /*text*/,
                                               uint64_t /*value*/) {
    if (count < 0) {
        m_sink.Debug("StoreUpdatesInfo", "Input param is invalid.");
        return PATCH_STATUS_INVALID_INPUT;
    }
    m_sink.DebugLvl("StoreUpdatesInfo", 10,
                    "Successfully update database with updates information.");
    return PATCH_STATUS_OK;
}

uint32_t CPatchDataManagerHV::StoreDVDInfo(std::string& /*text*/) {
    return PATCH_STATUS_OK;
}

uint32_t CPatchDataManagerHV::GetCurrentActiveCacheVersion(FullVersion& /*version*/) {
    return PATCH_STATUS_OK;
}

void CPatchDataManagerHV::SetWinMediaFilesToDel(std::set<std::string>& /*first*/,
                                                std::set<std::string>& /*second*/) {}

void CPatchDataManagerHV::GetUnixApplFiles(UpdatePatches::ApplianceFilesInfo* /*files*/) {}

}  // namespace nPatchDownload
