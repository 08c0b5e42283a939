// The appliance patches of the software retrieval, which later work builds on this framework.
// Until then the commit and the configuration files log that they are not available and answer
// failure, so that no caller takes a job for done. The appliance halves of the check and fetch
// phases leave the appliance files map as it is (no appliance side is checked, so none is
// fetched) and let the component types go on.
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

uint32_t NotAvailable(IPatchEvent& event, const char* function) {
    event.Debug(function, "%s is not available in this build", function);
    return PATCH_STATUS_UNSUPPORTED;
}

}  // namespace

uint32_t CSoftwareRetrieval::calculatePendingApplianceFiles(tApplianceFilesMap& appliance) {
    m_event.DebugLvl("calculatePendingApplianceFiles", 2,
                     "Appliance patches are not checked in this build; [%zu] appliance sides "
                     "are left as they are",
                     appliance.size());
    return 0;
}

uint32_t CSoftwareRetrieval::getOSAppliancePatches(tApplianceFilesMap& appliance) {
    // The check leaves every appliance side without pending files; one that has some was filled
    // by someone else and cannot be fetched here.
    for (const auto& [side, info] : appliance) {
        for (const auto& [name, entry] : info.files) {
            if (!entry.pendingFiles.empty()) {
                m_event.Debug("getOSAppliancePatches",
                              "Appliance patches are not fetched in this build; [%zu] files of "
                              "[%s] are pending",
                              entry.pendingFiles.size(), name.c_str());
                return PATCH_STATUS_UNSUPPORTED;
            }
        }
    }
    return 0;
}

uint32_t CSoftwareRetrieval::CommitAppliancePatches() {
    return NotAvailable(m_event, "CommitAppliancePatches");
}

uint32_t CSoftwareRetrieval::DownloadUnixApplianceConfigFiles(bool&) {
    return NotAvailable(m_event, "DownloadUnixApplianceConfigFiles");
}

}  // namespace nPatchDownload
