// The files, with their checksums, that one release and OS of a cache must hold for a binary set
// and package list: install media, service pack, loose updates, cumulative update packs and
// installer files, and how those lists are filed per release for a remote cache.
#include <algorithm>
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/MediaFileSource.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::PackageDesc;

namespace {

std::string OSFolderOf(int osId) {
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        return name != nullptr ? name : "";
    }
    return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
}

bool HasSize(const std::string& folder) {
    uint64_t size = 0;
    return GetDirectorySize(folder.c_str(), size) && size > 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool QDUpdateCache::ReadCacheFilesPerRelOS(
    std::string cachePath, int releaseId, int osId, int binarySetId, _SPVersion& sp,
    std::vector<PackageDesc>* packages, std::vector<File>* spFiles, std::vector<File>* looseFiles,
    std::vector<File>* installerFiles, std::vector<BinaryV11>* mediaFiles, bool installUpdatesJob,
    std::string updatePackLevel) {
    const char* fn = "ReadCacheFilesPerRelOS";
    const long jobId = static_cast<long>(m_jobId);
    if (packages == nullptr || spFiles == nullptr || looseFiles == nullptr ||
        installerFiles == nullptr || mediaFiles == nullptr) {
        return false;
    }
    m_event.DebugLvl(fn, 2, jobId, "cachepath = [%s]", cachePath.c_str());
    const bool bigRelease = IsSideBySideRelease(releaseId);
    const std::string osFolder = OSFolderOf(osId);
    std::string mediaFolder;
    std::string packageFolder;
    if (!bigRelease) {
        if (!GetServicePackFilesCheckSumList(cachePath + "/ServicePacks", osId, binarySetId, sp,
                                             *packages, *spFiles)) {
            m_event.DebugLvl(fn, 0, jobId, "Failed to get file-checksum list for feature release");
            return false;
        }
        if (spFiles->empty()) {
            m_event.DebugLvl(
                fn, 1, jobId,
                "No feature release files are present for nRemoteClientOSId [%d]:", osId);
        } else if (m_event.GetDebugLevel() > 9) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Checksum information for feature release files from [%s] for "
                             "nRemoteClientOSId [%d]:",
                             cachePath.c_str(), osId);
            PrintFileCheckSumList(spFiles);
        }
    } else {
        mediaFolder = cachePath;
        if (const size_t at = mediaFolder.find(osFolder + "/LooseUpdates");
            !osFolder.empty() && at != std::string::npos) {
            mediaFolder.erase(at);
        }
        while (mediaFolder.size() > 1 &&
               (mediaFolder.back() == '/' || mediaFolder.back() == '\\')) {
            mediaFolder.pop_back();
        }
        m_event.DebugLvl(fn, 2, jobId,
                         "Modified media path for latest release is [%s] and Loose Updates [%s]",
                         mediaFolder.c_str(), cachePath.c_str());
        if (sp.getMajorNum() != 0 && sp.getTransactionId() != 0 && sp.getRevisionId() != 0) {
            mediaFolder +=
                "/" + sp.getSPFolderNameStr() + "/" + (IsUnix(osId) ? "Unix" : "Windows");
            m_event.DebugLvl(fn, 2, jobId, "Updated media path after adding SP recut name is [%s]",
                             mediaFolder.c_str());
        }
        packageFolder = mediaFolder + "/" + osFolder;
        if (!HasSize(packageFolder)) {
            m_event.DebugLvl(fn, 1, jobId, "Packages are not present under %s",
                             packageFolder.c_str());
            return true;
        }
        std::vector<uint32_t> ids;
        for (const PackageDesc& package : *packages) {
            int64_t id = 0;
            if (package.GetInt(PackageDesc::kPackageId, id)) {
                ids.push_back(static_cast<uint32_t>(id));
            }
        }
        const std::set<uint32_t> asked(ids.begin(), ids.end());
        const upd::cache::MediaFileLister lister = upd::cache::GetMediaFileLister();
        if (lister == nullptr ||
            !lister(mediaFolder, osId, binarySetId, m_jobId, ids, *mediaFiles, true)) {
            m_event.DebugLvl(fn, 0, jobId,
                             "Failed to get file-checksum list for media files from [%s]",
                             mediaFolder.c_str());
            return false;
        }
        std::set<uint32_t> added;
        for (uint32_t id : ids) {
            if (asked.count(id) == 0 && added.insert(id).second) {
                m_event.DebugLvl(fn, 2, jobId, "Adding dependent package id [%d]",
                                 static_cast<int>(id));
                PackageDesc package;
                package.SetInt(PackageDesc::kPackageId, id);
                packages->push_back(std::move(package));
            }
        }
    }
    std::string looseBase = cachePath;
    if (bigRelease) {
        std::string trimmed = cachePath;
        StripTrailingBackslash(trimmed);
        looseBase = EndsWith(trimmed, "LooseUpdates") ? cachePath : packageFolder + "/LooseUpdates";
    }
    const std::string updatesFolder = looseBase + "/Updates";
    const std::string packsFolder = looseBase;
    const std::string installerFolder = looseBase;
    const bool updatesPresent = HasSize(updatesFolder);
    std::vector<File> packFiles;
    if (installUpdatesJob && updatePackLevel.empty()) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Install updates job does not have update pack level, checking if loose "
                         "updates exists");
        if (updatesPresent) {
            m_event.DebugLvl(fn, 1, jobId, "Updates folder [%s] exsist", updatesFolder.c_str());
            if (!GetLooseUpdateFilesCheckSumList(updatesFolder, osId, binarySetId, *packages,
                                                 *looseFiles, nullptr)) {
                m_event.DebugLvl(fn, 0, jobId,
                                 "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
    } else if (installUpdatesJob) {
        m_event.DebugLvl(fn, 1, jobId, "Install updates job has update pack level set to [%s].",
                         updatePackLevel.c_str());
        if (!GetCumulativeUpdatePackFilesCheckSumList(
                packsFolder, osId, binarySetId, updatePackLevel, *packages, packFiles, true)) {
            m_event.DebugLvl(fn, 0, jobId,
                             "Failed to get file-checksum list for Cumulative update pack [%s].",
                             updatePackLevel.c_str());
            return false;
        }
    } else {
        m_event.DebugLvl(fn, 1, jobId, "This is remote cache cache sync operation");
        if (updatesPresent) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Updates folder [%s] exists, adding applicable updates information.",
                             updatesFolder.c_str());
            if (!GetLooseUpdateFilesCheckSumList(updatesFolder, osId, binarySetId, *packages,
                                                 *looseFiles, nullptr)) {
                m_event.DebugLvl(fn, 0, jobId,
                                 "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
        m_event.DebugLvl(fn, 1, jobId, "Checking if any update pack exists at [%s].",
                         packsFolder.c_str());
        if (!GetAllCumulativeUpdatePackFilesCheckSumList(packsFolder, osId, binarySetId, *packages,
                                                         packFiles)) {
            m_event.DebugLvl(fn, 0, jobId,
                             "Failed to get file-checksum list for Cumulative update packs.");
            return false;
        }
    }
    if (!spFiles->empty() || !looseFiles->empty() || !packFiles.empty()) {
        if (!GetInstallFilesCheckSumList(installerFolder, osId, *installerFiles)) {
            m_event.DebugLvl(fn, 0, jobId, "Failed to get file-checksum list from install files");
            return false;
        }
    }
    const bool details = m_event.GetDebugLevel() > 9;
    if (!bigRelease) {
        if (looseFiles->empty()) {
            m_event.DebugLvl(fn, 1, jobId,
                             "No additional update files for nRemoteClientOSId [%d]:", osId);
        } else if (details) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Checksum information for addional update files from [%s] for "
                             "nRemoteClientOSId [%d]:",
                             updatesFolder.c_str(), osId);
            PrintFileCheckSumList(looseFiles);
        }
        if (installerFiles->empty()) {
            m_event.DebugLvl(fn, 1, jobId,
                             "No installation files for nRemoteClientOSId [%d]:", osId);
        } else if (details) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Checksum information for installation files from [%s] for "
                             "nRemoteClientOSId [%d]:",
                             installerFolder.c_str(), osId);
            PrintFileCheckSumList(installerFiles);
        }
        return true;
    }
    PrependLooseUpdateLoc(osId, looseFiles, false);
    ConvertFileListToBinaryV11List(*looseFiles, *mediaFiles);
    looseFiles->clear();
    if (!packFiles.empty()) {
        m_event.DebugLvl(fn, 2, jobId, "Update pack files size [%zu]:", packFiles.size());
        PrependLooseUpdateLoc(osId, &packFiles, true);
        if (details) {
            for (const File& file : packFiles) {
                m_event.DebugLvl(fn, 1, jobId, "file = [%s] : checksum = [%s]",
                                 file.GetStringOr(File::kName).c_str(),
                                 file.GetStringOr(File::kChecksum).c_str());
            }
        }
        ConvertFileListToBinaryV11List(packFiles, *mediaFiles);
    }
    PrependLooseUpdateLoc(osId, installerFiles, true);
    ConvertFileListToBinaryV11List(*installerFiles, *mediaFiles);
    installerFiles->clear();
    if (mediaFiles->empty()) {
        m_event.DebugLvl(fn, 1, jobId, "No media files found from [%s] for nRemoteClientOSId [%d]:",
                         mediaFolder.c_str(), osId);
    } else if (details) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Checksum information for media files from [%s] for nRemoteClientOSId "
                         "[%d]:",
                         mediaFolder.c_str(), osId);
        PrintFileCheckSumList(mediaFiles);
    }
    return true;
}

bool QDUpdateCache::GetInstallFilesCheckSumList(std::string folder, int osId,
                                                std::vector<File>& files) {
    const char* fn = "GetInstallFilesCheckSumList";
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(folder);
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0) {
        m_event.DebugLvl(fn, 1, jobId, "Install files folder [%s], does not exist. Nothing to do",
                         folder.c_str());
        return true;
    }
    UpdatePatches::InstallFiles map;
    std::vector<File> mapEntries;
    if (!LoadInstallFileChecksum(folder, osId, map, mapEntries)) {
        m_event.DebugLvl(fn, 0, jobId, "Failed to read install files from cache for osid %d", osId);
        return false;
    }
    std::vector<File> listed;
    map.GetObjectList(UpdatePatches::InstallFiles::kFiles, listed);
    files.insert(files.end(), listed.begin(), listed.end());
    files.insert(files.end(), mapEntries.begin(), mapEntries.end());
    return true;
}

void QDUpdateCache::ConvertCacheFilesPerRelOS(int releaseId, int osId, std::vector<File>& spFiles,
                                              std::vector<File>& looseFiles,
                                              std::vector<File>& installerFiles,
                                              std::vector<BinaryV11>& mediaFiles,
                                              std::vector<FilesForRel>& releases) {
    FilesForOS entry;
    entry.SetInt(FilesForOS::kOsId, osId);
    entry.SetObjectList(FilesForOS::kSPFiles, spFiles);
    entry.SetObjectList(FilesForOS::kLooseUpdateFiles, looseFiles);
    entry.SetObjectList(FilesForOS::kInstallerFiles, installerFiles);
    entry.SetObjectList(FilesForOS::kMediaFiles, mediaFiles);
    for (FilesForRel& release : releases) {
        if (release.GetIntOr(FilesForRel::kRelId, -1) == releaseId) {
            release.AppendObject(FilesForRel::kFilesForOS, entry);
            return;
        }
    }
    FilesForRel release;
    release.SetInt(FilesForRel::kRelId, releaseId);
    release.AppendObject(FilesForRel::kFilesForOS, entry);
    releases.push_back(std::move(release));
}
