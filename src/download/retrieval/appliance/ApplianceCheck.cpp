// The appliance half of the check phase: which appliance patch files the local software cache
// lacks, and the removal of local appliance files that the Windows configuration no longer lists.
//
// Four things differ from a plain reading of the check:
//   - When the managed domain's appliance clients cannot be read from the database, nothing is
//     deleted: with no names every local Windows and SQL server patch would look stale.
//   - The clean-up (ApplianceStaleFiles.h) examines entries without following links and keeps
//     the partial copies of listed files, so that their transfers resume.
//   - A listed Unix appliance file whose path would leave the appliance root fails the check
//     (the Windows configuration is refused whole for the same reason, AppliancePatchList.cpp).
//   - A listed file is read without following a link below the cache root: a link in its place
//     (or a folder's) is never counted as the file, whatever it leads to; it stays pending, and
//     its fetch refuses it (VerifiedFetch.h).
//   - The Windows configuration is fetched beside its place and replaces the previous one only
//     once it loads, flushed to the disk; one that is refused leaves the previous one in place.
//     The job's status stays 0 when it cannot be fetched, but what became of it (not published,
//     transfer failed, refused) is kept for the operator (GetApplianceConfigOutcome). Its transfer
//     is bounded by the limit of the source's lists: it goes through the media access's bounded
//     fetch in both job kinds, where a copy would ask for the Windows configuration's own form of
//     GetFile and a download for DownloadFile, neither of which has a bound.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/CZuString.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesApplianceConfig.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/appliance/ApplianceConfigLoad.h"
#include "src/download/retrieval/appliance/AppliancePaths.h"
#include "src/download/retrieval/appliance/ApplianceStaleFiles.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/PartialCopy.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"

namespace nPatchDownload {

using UpdatePatches::BinaryV11;

namespace {

constexpr int kInstallingCaller = 2;

// Why the configuration at `source` was not fetched (`status`): not published, or a transfer that
// failed.
eApplianceConfigState WhyNotFetched(IMediaAccess& access, IPatchEvent& event,
                                    const std::string& source, uint32_t status) {
    static const char* const kFn = "checkApplianceOSPatches";
    // A missing file and a failed transfer both may answer "file error" (a write that failed
    // too): the source is asked whether it has the file at all.
    uint64_t size = 0;
    if (status == PATCH_STATUS_FILE_ERROR &&
        access.GetFileSize(source, size) == PATCH_STATUS_FILE_ERROR) {
        event.Debug(kFn, "The download source does not publish [%s]", source.c_str());
        return eApplianceConfigState::kNotPublished;
    }
    event.Debug(kFn, "The transfer of [%s] failed with error [0x%x]", source.c_str(), status);
    return eApplianceConfigState::kNotFetched;
}

}  // namespace

std::string CSoftwareRetrieval::applianceRootOfJob() {
    std::string root = m_applianceRoot;
    if (m_policy.GetCallerType() == kInstallingCaller) {
        root +=
            "/QDMedia/" +
            CZuString::Format("{1}.0.0", CPatchInstallCommon::ConvertSimReleaseIdToReleaseNum(16))
                .str();
    }
    return root;
}

uint32_t CSoftwareRetrieval::calculatePendingApplianceFiles(tApplianceFilesMap& appliance) {
    // A job that does not take the appliance patches names no appliance root; the appliance
    // folder of the cache is then none of its business.
    if (m_applianceRoot.empty()) {
        m_event.DebugLvl("calculatePendingApplianceFiles", 2,
                         "The job has no appliance root, appliance patches are not part of it");
        return 0;
    }
    tQDApplainceFilesInfo unixFiles;
    if (const uint32_t status = getUnixApplianceFilesInfo(unixFiles); status != 0)
        return status;
    if (const uint32_t status = calculatePendingUnixOSPatchFiles(unixFiles); status != 0)
        return status;
    if (!unixFiles.files.empty())
        appliance[tRetrievalSide{
            appliance::kUnixApplianceOSId, m_policy.GetCandidateVersion(), {}}] = unixFiles;
    return calculatePendingWindowsOSPatchFiles(appliance);
}

uint32_t CSoftwareRetrieval::calculatePendingUnixOSPatchFiles(tQDApplainceFilesInfo& files) {
    static const char* const kFn = "calculatePendingUnixOSPatchFiles";
    if (files.files.empty())
        return 0;
    for (auto& [osName, entry] : files.files) {
        m_event.DebugLvl(kFn, 8, "Checking files for Appliance OS [%s]", osName.c_str());
        for (const BinaryV11& file : entry.retrievedFiles) {
            const std::string listed = file.GetStringOr(BinaryV11::kPath);
            if (!appliance::IsConfinedRelativePath(listed)) {
                m_event.Debug(kFn,
                              "Refusing Unix appliance file [%s] of [%s]: it does not lie below "
                              "the appliance root",
                              listed.c_str(), osName.c_str());
                return PATCH_STATUS_INVALID_INPUT;
            }
            const std::string local = m_applianceRoot + "/" + appliance::Slashed(listed);
            platform::base::UniqueFd held;
            std::string link;
            const retrieval::eFileState found =
                retrieval::OpenInCache(m_applianceRoot, local, held, link);
            if (found == retrieval::eFileState::kLink) {
                m_event.Debug(kFn,
                              "File [%s] is not counted as present: %s, which the cache never "
                              "follows; adding it to the download list, whose fetch refuses it",
                              local.c_str(), retrieval::LinkOnTheWay(local, link).c_str());
                entry.pendingFiles.push_back(file);
                continue;
            }
            if (found != retrieval::eFileState::kMatches) {
                m_event.Debug(kFn, "File [%s] does not exist, adding it to the download list.",
                              local.c_str());
                entry.pendingFiles.push_back(file);
                continue;
            }
            m_event.DebugLvl(kFn, 8, "Calculating the checksum of file [%s]", local.c_str());
            uint32_t crc = 0;
            if (!retrieval::StandardCrcOfOpen(held.get(), crc)) {
                m_event.Debug(kFn,
                              "Cannot calculate the checksum for [%s], adding it to the download "
                              "list",
                              listed.c_str());
                entry.pendingFiles.push_back(file);
                continue;
            }
            uint64_t expected = 0;
            const bool parsed =
                appliance::ParseChecksum(file.GetStringOr(BinaryV11::kChecksum), expected);
            if (parsed && crc == expected) {
                m_event.DebugLvl(kFn, 2,
                                 "File [%s] has the same checksum [%llu] as the one on download "
                                 "center, skipping download it",
                                 listed.c_str(), static_cast<unsigned long long>(crc));
                continue;
            }
            m_event.Debug(kFn,
                          "Current file [%s] has checksum [%llu] which does not match the checksum "
                          "[%llu] in config file, adding it to the download list",
                          listed.c_str(), static_cast<unsigned long long>(crc),
                          static_cast<unsigned long long>(expected));
            entry.pendingFiles.push_back(file);
        }
    }
    return 0;
}

uint32_t CSoftwareRetrieval::calculatePendingWindowsOSPatchFiles(tApplianceFilesMap& appliance) {
    static const char* const kFn = "calculatePendingWindowsOSPatchFiles";
    bool flag = false;
    std::set<std::string> windowsNames;
    std::set<std::string> sqlNames;
    const bool known = m_dataManager.HasApplianceClient(flag, windowsNames, sqlNames) == 0;
    if (!known)
        m_event.Debug(kFn, "Cannot get appliance clients, skipping appliance patch download");
    if (!windowsNames.empty())
        m_event.Debug(kFn, "Trellox has Windows appliance client.");
    if (!sqlNames.empty())
        m_event.Debug(kFn, "Trellox has MSSQL client.");
    return checkApplianceOSPatches(appliance, windowsNames, sqlNames, known);
}

uint32_t CSoftwareRetrieval::checkApplianceOSPatches(tApplianceFilesMap& pending,
                                                     const std::set<std::string>& windowsNames,
                                                     const std::set<std::string>& sqlNames,
                                                     bool cleanStale) {
    static const char* const kFn = "checkApplianceOSPatches";
    const std::string root = applianceRootOfJob();
    const std::string local =
        root + "/" + appliance::kApplianceFolder + "/" + appliance::kWindowsConfigName;
    std::string source =
        std::string(appliance::kApplianceFolder) + "/" + appliance::kWindowsConfigName;
    if (m_policy.IsCopy()) {
        // Looked up, never inserted: a family the policy does not name stays unnamed.
        const auto& sources = m_policy.RetrieveApplianceOSes();
        auto it = sources.find(UpdatePatches::QDAPPLIANCE_WINDOWS);
        if (it == sources.end())
            it = sources.find(UpdatePatches::QDAPPLIANCE_MSSQL);
        source = it != sources.end() ? it->second + "/" + appliance::kWindowsConfigName
                                     : std::string(appliance::kWindowsConfigName);
    }
    const bool installForm = m_policy.GetCallerType() == kInstallingCaller;

    // The configuration is fetched beside its place and replaces the one there only once it
    // loads and names no file outside the appliance folder: the update cache reads the file in
    // place. The staged copy is held as a fetch's partial copy is (never through a link, the
    // folders made for it removed with it).
    retrieval::CPartialCopy staged(m_applianceRoot, local + ".new");
    m_event.Debug(kFn, "Now downloading [%s] to [%s]", source.c_str(), local.c_str());
    std::string why;
    uint32_t fetched = staged.Take(why);
    if (fetched == 0)
        fetched = m_mediaAccess.GetBoundedFile(source, staged.path(), m_maxListBytes);
    if (fetched == 0)
        fetched = staged.Retake(why);
    if (fetched != 0) {
        if (!why.empty())
            m_event.Debug(kFn, "Cannot use [%s]: %s", staged.path().c_str(), why.c_str());
        staged.Remove();
        m_event.Debug(kFn, "Cannot get Appliance configuration file.");
        m_applianceConfigOutcome = {WhyNotFetched(m_mediaAccess, m_event, source, fetched),
                                    fetched};
        return 0;
    }

    EvDebug fallback;
    EvDebug& log = m_event.GetEvDebug() != nullptr ? *m_event.GetEvDebug() : fallback;
    UpdatePatches::QDApplianceOSPatches loaded;
    if (const uint32_t status = appliance::LoadWindowsApplianceConfig(staged.path(), loaded, log);
        status != 0) {
        staged.Remove();
        m_event.Debug(kFn, "Error happens during checking for patch files");
        m_event.Debug(kFn, "The appliance configuration [%s] in place is kept", local.c_str());
        m_applianceConfigOutcome = {eApplianceConfigState::kRefused, status};
        return status;
    }
    if (const int error = staged.RenameTo(local); error != 0) {
        staged.Remove();
        if (error == ELOOP)
            retrieval::LogLinkRefused(m_event, local);
        else
            m_event.Debug(kFn, "Cannot put the appliance configuration [%s] in place: %s",
                          local.c_str(), std::strerror(error));
        const uint32_t status = error == ELOOP                       ? PATCH_STATUS_FAILED
                                : error == ENOSPC || error == EDQUOT ? PATCH_STATUS_DISK_FULL
                                                                     : PATCH_STATUS_FILE_ERROR;
        m_applianceConfigOutcome = {error == ELOOP ? eApplianceConfigState::kLinkInPlace
                                                   : eApplianceConfigState::kNotFetched,
                                    status};
        return status;
    }

    tApplianceFilesMap full;
    if (const uint32_t status = getPatchFilesList(local, windowsNames, sqlNames, full,
                                                  m_policy.GetCandidateVersion(), log, installForm);
        status != 0) {
        m_event.Debug(kFn, "Error happens during checking for patch files");
        m_applianceConfigOutcome = {eApplianceConfigState::kNotListed, status};
        return status;
    }
    m_applianceConfigOutcome = {eApplianceConfigState::kFetched, 0};
    generatePatchList(full, pending, root, log);

    uint32_t status = 0;
    if (cleanStale) {
        std::set<std::string> keep;
        for (const auto& [side, info] : full) {
            if (!CPatchInstallCommon::IsWindows(static_cast<uint32_t>(side.osId)))
                continue;
            for (const auto& [list, entry] : info.files)
                for (const BinaryV11& file : entry.pendingFiles) {
                    const std::string path =
                        root + "/" + appliance::Slashed(file.GetStringOr(BinaryV11::kPath));
                    m_event.DebugLvl(kFn, 8, "Adding file [%s] to all files set", path.c_str());
                    keep.insert(path);
                }
        }
        status = cleanStaleLocalApplianceFiles(keep, root + "/" + appliance::kApplianceFolder);
    } else {
        m_event.Debug(kFn,
                      "The appliance clients are unknown, local appliance files are kept as they "
                      "are");
    }
    m_applianceConfigFile = local;
    return status;
}

uint32_t CSoftwareRetrieval::cleanStaleLocalApplianceFiles(const std::set<std::string>& keep,
                                                           const std::string& folder) {
    appliance::CStaleApplianceFiles cleanup(m_event, keep);
    return cleanup.Clean(folder);
}

}  // namespace nPatchDownload
