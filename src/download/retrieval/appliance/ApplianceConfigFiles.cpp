// The Unix appliance configuration and repository data files, fetched into the local appliance
// folder through the verified, resumable fetch (job/VerifiedFetch.h): a transfer that is cut off
// is resumed by the next job, and a file reaches its place only whole, flushed to the disk.
// No list gives these files' sizes or checksums, so every transfer is bounded on its own
// (job/TransferBound.h): a configuration by the limit of the source's lists, a repository data
// file by the size the source tells before the transfer; one whose size the source does not tell
// is not fetched.
//
// Three things differ from a plain reading of the fetch:
//   - A job without an appliance root fetches nothing: the paths would be made below "/".
//   - In a copy job the Unix source folder is looked up in the policy, never inserted: a policy
//     that names none is a failure, not an empty folder that turns every source path into one
//     below "/".
//   - A repository data path that would leave the appliance root (absolute, "..", an empty
//     component) is refused before anything is fetched.
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/job/TransferBound.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

namespace {

// The first feature release whose Unix appliances read the platform information file.
constexpr int64_t kFirstPlatformInfoRelease = 23;

void RaiseNotFetched(IPatchEvent& event, const std::string& source, const std::string& local) {
    std::queue<tErrorDetails> details;
    details.emplace(tErrorDetails::ERROR_DESC_STRING, &source);
    details.emplace(tErrorDetails::ERROR_DESC_STRING, &local);
    event.SetSpecificError(retrieval::kFileNotFetchedJobError, QDJOBSTATUS_FAILED, &details);
}

// An empty appliance root would put the files below "/QDAppliance": refused, as the check phase
// refuses it.
bool HasApplianceRoot(IPatchEvent& event, const std::string& root, const char* function) {
    if (!root.empty())
        return true;
    event.Debug(function,
                "The job has no appliance root, appliance files are not fetched: they would be "
                "written below the root folder");
    return false;
}

}  // namespace

uint32_t CSoftwareRetrieval::DownloadUnixApplianceConfigFiles(bool& newForm) {
    newForm =
        m_policy.GetCandidateVersion().Get(FullVersion::eSPMajor) >= kFirstPlatformInfoRelease;
    return newForm ? DownloadUnixPlatformInfoConfigFile() : DownloadUnixApplianceConfigFiles_old();
}

namespace {

// Fetches one configuration file of the appliance folder; the two forms differ only in the name.
uint32_t FetchUnixConfig(IMediaAccess& access, IPatchEvent& event, CPolicyProvider& policy,
                         const std::string& root, uint64_t maxBytes, const char* name,
                         const char* function) {
    if (!HasApplianceRoot(event, root, function))
        return PATCH_STATUS_MISSING_SETTING;
    const std::string relative = std::string(appliance::kApplianceFolder) + "/" + name;
    const std::string local = root + "/" + relative;
    std::string source = relative;
    if (policy.IsCopy()) {
        const auto& sources = policy.RetrieveApplianceOSes();
        const auto it = sources.find(UpdatePatches::QDAPPLIANCE_UNIX);
        if (it == sources.end() || it->second.empty()) {
            event.Debug(function, "No source folder is set for the Unix appliance family");
            event.Debug(function,
                        "Failed to download Appliance configuration file from download center.");
            RaiseNotFetched(event, relative, local);
            return PATCH_STATUS_MISSING_SETTING;
        }
        source = it->second + "/" + relative;
    }
    event.Debug(function, "Now downloading [%s] to [%s]", source.c_str(), local.c_str());
    retrieval::tFetchOutcome outcome;
    const uint32_t status =
        retrieval::FetchVerified(access, source, root, local, "", event, outcome, maxBytes);
    if (status != 0) {
        event.Debug(function,
                    "Failed to download Appliance configuration file from download center.");
        RaiseNotFetched(event, source, local);
    }
    return status;
}

}  // namespace

uint32_t CSoftwareRetrieval::DownloadUnixPlatformInfoConfigFile() {
    return FetchUnixConfig(m_mediaAccess, m_event, m_policy, m_applianceRoot, m_maxListBytes,
                           appliance::kPlatformInfoName, "DownloadUnixPlatformInfoConfigFile");
}

uint32_t CSoftwareRetrieval::DownloadUnixApplianceConfigFiles_old() {
    return FetchUnixConfig(m_mediaAccess, m_event, m_policy, m_applianceRoot, m_maxListBytes,
                           appliance::kUnixConfigName, "DownloadUnixApplianceConfigFiles_old");
}

uint32_t CSoftwareRetrieval::downloadAllRepodataFiles(const std::set<std::string>& files) {
    static const char* const kFn = "downloadAllRepodataFiles";
    if (!HasApplianceRoot(m_event, m_applianceRoot, kFn))
        return PATCH_STATUS_MISSING_SETTING;
    std::string folder;
    if (m_policy.IsCopy() && !files.empty()) {
        const auto& sources = m_policy.RetrieveApplianceOSes();
        const auto it = sources.find(UpdatePatches::QDAPPLIANCE_UNIX);
        if (it == sources.end() || it->second.empty()) {
            m_event.Debug(kFn, "No source folder is set for the Unix appliance family");
            RaiseNotFetched(m_event, *files.begin(), m_applianceRoot);
            return PATCH_STATUS_MISSING_SETTING;
        }
        folder = it->second;
    }
    for (const std::string& name : files) {
        const std::string relative = appliance::Slashed(name);
        const std::string local = m_applianceRoot + "/" + relative;
        if (!appliance::IsConfinedRelativePath(name)) {
            m_event.Debug(kFn,
                          "Refusing repodata file [%s]: it does not lie below the appliance "
                          "root",
                          name.c_str());
            RaiseNotFetched(m_event, name, m_applianceRoot);
            return PATCH_STATUS_INVALID_INPUT;
        }
        const std::string source = folder.empty() ? relative : folder + "/" + relative;
        m_event.Debug(kFn, "Now downloading repodata [%s] to [%s]", source.c_str(), local.c_str());
        uint64_t bound = 0;
        uint32_t status = retrieval::TransferBound(m_mediaAccess, source, -1,
                                                   m_maxUnlistedFileBytes, m_event, bound);
        if (status == 0) {
            retrieval::tFetchOutcome outcome;
            status = retrieval::FetchVerified(m_mediaAccess, source, m_applianceRoot, local, "",
                                              m_event, outcome, bound);
        }
        if (status != 0) {
            m_event.Debug(kFn, "Failed to download repodata file [%s] from download center.",
                          source.c_str());
            RaiseNotFetched(m_event, source, local);
            return status;
        }
    }
    m_event.DebugLvl(kFn, 2, "Successfully downloaded all repodata files");
    return 0;
}

}  // namespace nPatchDownload
