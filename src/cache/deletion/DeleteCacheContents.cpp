// Carrying out the central server's delete request on a remote cache: per release and operating
// system the install-media files (release ids 16 and above) or the service-pack, loose-update and
// installer files of the older layouts, then the additional-sync and appliance files.
//
// The request's cache path must be this cache's configured root (or its media folder below it),
// and a service-pack folder name from the request must have the form SP<n>_<t>_R<r>; every file
// name is checked again where it is deleted (DeleteFilesFromVec).
#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/deletion/DeletionPaths.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/identity/PlatformIdentity.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::CacheOpReq;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

namespace {

// The operation code of a request that deletes package-cache files: the older layouts' files
// are then named relative to the cache path itself.
constexpr int kDeletePackageCacheFiles = 9;

std::vector<File> FileList(const CNMessageBase& entry, int position) {
    std::vector<File> files;
    entry.GetObjectList(position, files);
    return files;
}

}  // namespace

bool QDUpdateCache::DeleteLocalCacheContents(CacheOpReq request) {
    const char* fn = "QDUpdateCache::DeleteLocalCacheContents";
    const long jobId = static_cast<long>(m_jobId);
    const CNMessageBase* info = request.GetObject(CacheOpReq::kRemClientInfo);
    const std::string requestedPath =
        info == nullptr ? std::string() : info->GetStringOr(RemClientInfo::kCachePath);
    std::vector<FilesForRel> releases;
    request.GetObjectList(CacheOpReq::kFilesForRel, releases);
    const int opCode = static_cast<int>(request.GetIntOr(CacheOpReq::kOpCode, 0));

    if (releases.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "Release and OS list is empty");
    } else {
        std::string cachePath;
        std::string why;
        if (!upd::cache::AcceptRequestCachePath(requestedPath, cachePath, why)) {
            m_event.DebugLvl(fn, 0, jobId, "Refusing the delete request: %s", why.c_str());
            return false;
        }
        const int hvReleaseId = getHVReleaseID();
        for (const FilesForRel& rel : releases) {
            const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
            const std::string relName = GetRelNameFromId(relId);
            std::vector<FilesForOS> oses;
            rel.GetObjectList(FilesForRel::kFilesForOS, oses);
            if (oses.empty()) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "OS list is empty for release ID [%d], nothing to do", relId);
                continue;
            }
            std::string spFolder;
            if (relId == hvReleaseId) {
                spFolder = rel.GetStringOr(FilesForRel::kSPFolderName);
            }
            if (!spFolder.empty() && !upd::cache::IsFeatureReleaseFolderName(spFolder)) {
                m_event.DebugLvl(fn, 0, jobId,
                                 "Refusing the delete request: service-pack folder name [%s] of "
                                 "release ID [%d] is not of the form SP<n>_<t>_R<r>",
                                 spFolder.c_str(), relId);
                return false;
            }
            for (const FilesForOS& os : oses) {
                const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
                if (IsSideBySideRelease(relId) && os.isSet(FilesForOS::kMediaFiles)) {
                    if (relName.empty()) {
                        m_event.DebugLvl(fn, 0, jobId,
                                         "Refusing the delete request: release ID [%d] is not "
                                         "known to this cache",
                                         relId);
                        return false;
                    }
                    std::string mediaFolder = cachePath;
                    if (cachePath.find("QDMedia") == std::string::npos) {
                        mediaFolder += "/QDMedia/" + relName + "/";
                        if (!spFolder.empty()) {
                            mediaFolder += spFolder + "/";
                        }
                        mediaFolder += IsUnix(osId) ? "Unix" : "Windows";
                    }
                    std::vector<BinaryV11> media;
                    os.GetObjectList(FilesForOS::kMediaFiles, media);
                    std::vector<File> files;
                    ConvertBinaryV11ListToFileList(media, files);
                    if (files.empty()) {
                        m_event.DebugLvl(fn, 1, jobId, "File list is empty for Rel [%d] OS ID [%d]",
                                         relId, osId);
                        continue;
                    }
                    m_event.DebugLvl(fn, 1, jobId, "Deleting binary files from [%s]",
                                     mediaFolder.c_str());
                    if (!DeleteFilesFromVec(mediaFolder, files)) {
                        m_event.DebugLvl(fn, 1, jobId, "Failed to delete binary files from [%s]",
                                         mediaFolder.c_str());
                        return false;
                    }
                    if (!DeleteFolderIfEmpty(cachePath)) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Failed to delete empty folders recursively from [%s]",
                                         cachePath.c_str());
                        return false;
                    }
                    continue;
                }

                std::string base = cachePath;
                if (opCode != kDeletePackageCacheFiles &&
                    (relName.empty() || !FindInstallUpdPathForOS(relId, osId, base))) {
                    m_event.DebugLvl(fn, 0, jobId,
                                     "Refusing the delete request: no install-update folder for "
                                     "Rel [%d] OS ID [%d]",
                                     relId, osId);
                    return false;
                }
                UnixPath(base);
                const std::vector<File> spFiles = FileList(os, FilesForOS::kSPFiles);
                const std::vector<File> looseFiles = FileList(os, FilesForOS::kLooseUpdateFiles);
                const std::vector<File> installerFiles = FileList(os, FilesForOS::kInstallerFiles);
                if (spFiles.empty() && looseFiles.empty() && installerFiles.empty()) {
                    m_event.DebugLvl(fn, 1, jobId, "File list is empty for Rel [%d] OS ID [%d]",
                                     relId, osId);
                    continue;
                }
                if (!spFiles.empty()) {
                    std::string spRoot = base + "/ServicePacks";
                    _SPVersion highest;
                    if (!GetHighestSP(highest, spRoot.c_str())) {
                        m_event.DebugLvl(
                            fn, 1, jobId,
                            "Failed to get highest feature release number from directory [%s]",
                            spRoot.c_str());
                        return false;
                    }
                    FindNewSPPathForOS(osId, highest, spRoot);
                    m_event.DebugLvl(fn, 1, jobId,
                                     "Deleting additional feature release files from [%s]",
                                     spRoot.c_str());
                    if (!DeleteFilesFromVec(spRoot, spFiles)) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Failed to delete additional feature release files from "
                                         "[%s]",
                                         spRoot.c_str());
                        return false;
                    }
                }
                if (!looseFiles.empty()) {
                    const std::string updates = base + "/Updates";
                    m_event.DebugLvl(fn, 1, jobId,
                                     "Deleting additional loose update files from [%s]",
                                     updates.c_str());
                    if (!DeleteFilesFromVec(updates, looseFiles)) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Failed to delete additional loose update files from [%s]",
                                         updates.c_str());
                        return false;
                    }
                }
                if (!installerFiles.empty()) {
                    m_event.DebugLvl(fn, 1, jobId, "Deleting additional installer files from [%s]",
                                     base.c_str());
                    if (!DeleteFilesFromVec(base, installerFiles)) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Failed to delete additional installer files from [%s]",
                                         base.c_str());
                        return false;
                    }
                }
                if (!DeleteFolderIfEmpty(base)) {
                    m_event.DebugLvl(fn, 1, jobId,
                                     "Failed to delete empty folders recursively from [%s]",
                                     base.c_str());
                    return false;
                }
            }
        }
    }

    const CNMessageBase* additional = request.GetObject(CacheOpReq::kAdditionalSyncFiles);
    if (additional != nullptr &&
        !FileList(*additional, UpdatePatches::AdditionalSyncFilesList::kFiles).empty()) {
        m_event.DebugLvl(fn, 2, jobId,
                         "Additional sync files to delete list is non empty. Try to delete files "
                         "from addtioanl sync file list");
        if (!DeleteLocalCacheAdditionalSyncContents(request)) {
            m_event.DebugLvl(fn, 0, jobId, "Failed to delete additonal sync files");
        } else {
            m_event.DebugLvl(fn, 2, jobId, "Successfully deleted addtional sync files");
        }
    }
    const CNMessageBase* appliance = request.GetObject(CacheOpReq::kApplianceFiles);
    if (appliance != nullptr &&
        !FileList(*appliance, UpdatePatches::ApplianceFilesInfo::kFiles).empty()) {
        m_event.DebugLvl(fn, 2, jobId,
                         "Appliance files to delete list is non empty. Try to delete files from "
                         "appliance file list");
        if (!DeleteLocalCacheApplianceContents(request)) {
            m_event.DebugLvl(fn, 0, jobId, "Failed to delete appliance files");
        } else {
            m_event.DebugLvl(fn, 2, jobId, "Successfully deleted appliance files");
        }
    }
    return true;
}
