// The operations of the software retrieval that later work builds on this framework: the fetch
// phase and its result, the clean-up of old media, the root files, and the appliance patches.
// Until then each logs that it is not available and answers failure, so that no caller takes a
// job for done. The appliance half of the check phase is the exception: it leaves the appliance
// files map as it is (no appliance side is checked, so none is fetched) and lets the check of the
// component types go on.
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

uint32_t CSoftwareRetrieval::GetIncrementalFile(tRetrievalEntries&, tRetrievalEntries&,
                                                tRetrievalEntries&, tRetrievalEntries&,
                                                tApplianceFilesMap&) {
    return NotAvailable(m_event, "GetIncrementalFile");
}

uint32_t CSoftwareRetrieval::GetRetrievalResult(const tRetrievalEntries&, const tRetrievalEntries&,
                                                const tRetrievalEntries&, tSideFolderStructs&,
                                                tSideFolderStructs&, tSideFolderStructs&,
                                                tSideFolderStructs&, tSideFolderStructs&,
                                                tSideFolderStructs&,
                                                std::map<std::string, tRetrievalEntry>&) {
    return NotAvailable(m_event, "GetRetrievalResult");
}

void CSoftwareRetrieval::AppendSidesToRemove(tSideFolderStructs&, tSideFolderStructs&,
                                             tSideFolderStructs&, tSideFolderStructs&,
                                             tSideFolderStructs&, tSideFolderStructs&) {
    NotAvailable(m_event, "AppendSidesToRemove");
}

uint32_t CSoftwareRetrieval::DoRootFilesPatching(tSideFolderStructs&, tSideFolderStructs&,
                                                 tSideFolderStructs&, tSideFolderStructs&,
                                                 tSideFolderStructs&, tSideFolderStructs&) {
    return NotAvailable(m_event, "DoRootFilesPatching");
}

bool CSoftwareRetrieval::DeleteInstallerCacheReg() {
    NotAvailable(m_event, "DeleteInstallerCacheReg");
    return false;
}

uint32_t CSoftwareRetrieval::CommitAppliancePatches() {
    return NotAvailable(m_event, "CommitAppliancePatches");
}

uint32_t CSoftwareRetrieval::DownloadUnixApplianceConfigFiles(bool&) {
    return NotAvailable(m_event, "DownloadUnixApplianceConfigFiles");
}

uint32_t CSoftwareRetrieval::processExistingCUs(int, const FullVersion&) {
    return NotAvailable(m_event, "processExistingCUs");
}

bool CSoftwareRetrieval::getLatestServicePackDownloaded(const FullVersion&, FullVersion&) {
    NotAvailable(m_event, "getLatestServicePackDownloaded");
    return false;
}

}  // namespace nPatchDownload
