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

constexpr const char* kDeleteFunction = "QDUpdateCache::DeleteLocalCacheContents";

// The cache a request deletes from, with the log its lines go to.
struct DeletionTarget {
    QDUpdateCache& cache;
    EvEvent& log;
    long jobId;
    // The request's cache path, accepted as this cache's root or its media folder.
    std::string cachePath;
};

// The install-media files of an OS of a release from 16 on, deleted from the release's media
// folder (and its service-pack folder, when named). False when the release is not known here or
// a deletion fails.
bool DeleteMediaFiles(DeletionTarget& target, int relId, const std::string& relName,
                      const std::string& spFolder, const FilesForOS& os, int osId) {
    if (relName.empty()) {
        target.log.DebugLvl(kDeleteFunction, 0, target.jobId,
                            "Refusing the delete request: release ID [%d] is not "
                            "known to this cache",
                            relId);
        return false;
    }
    std::string mediaFolder = target.cachePath;
    if (target.cachePath.find("QDMedia") == std::string::npos) {
        mediaFolder += "/QDMedia/" + relName + "/";
        if (!spFolder.empty()) {
            mediaFolder += spFolder + "/";
        }
        mediaFolder += IsUnix(osId) ? "Unix" : "Windows";
    }
    std::vector<BinaryV11> media;
    os.GetObjectList(FilesForOS::kMediaFiles, media);
    std::vector<File> files;
    target.cache.ConvertBinaryV11ListToFileList(media, files);
    if (files.empty()) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "File list is empty for Rel [%d] OS ID [%d]", relId, osId);
        return true;
    }
    target.log.DebugLvl(kDeleteFunction, 1, target.jobId, "Deleting binary files from [%s]",
                        mediaFolder.c_str());
    if (!target.cache.DeleteFilesFromVec(mediaFolder, files)) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "Failed to delete binary files from [%s]", mediaFolder.c_str());
        return false;
    }
    if (!target.cache.DeleteFolderIfEmpty(target.cachePath)) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "Failed to delete empty folders recursively from [%s]",
                            target.cachePath.c_str());
        return false;
    }
    return true;
}

// The files of one kind ("feature release", "loose update", "installer") deleted from `folder`.
bool DeleteFilesOfKind(DeletionTarget& target, const std::string& folder,
                       const std::vector<File>& files, const char* kind) {
    target.log.DebugLvl(kDeleteFunction, 1, target.jobId, "Deleting additional %s files from [%s]",
                        kind, folder.c_str());
    if (!target.cache.DeleteFilesFromVec(folder, files)) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "Failed to delete additional %s files from [%s]", kind, folder.c_str());
        return false;
    }
    return true;
}

// The service-pack files of an OS, deleted from the folder of the highest service pack below
// the install-update folder `base`.
bool DeleteServicePackFiles(DeletionTarget& target, const std::string& base, int osId,
                            const std::vector<File>& spFiles) {
    std::string spRoot = base + "/ServicePacks";
    _SPVersion highest;
    if (!GetHighestSP(highest, spRoot.c_str())) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "Failed to get highest feature release number from directory [%s]",
                            spRoot.c_str());
        return false;
    }
    FindNewSPPathForOS(osId, highest, spRoot);
    return DeleteFilesOfKind(target, spRoot, spFiles, "feature release");
}

// The service-pack, loose-update and installer files of an OS of the older layouts, deleted
// below its install-update folder (the cache path itself for package-cache files), and the
// folders left empty. False when the folder is not known or a deletion fails.
bool DeleteOlderLayoutFiles(DeletionTarget& target, int opCode, int relId,
                            const std::string& relName, const FilesForOS& os, int osId) {
    std::string base = target.cachePath;
    if (opCode != kDeletePackageCacheFiles &&
        (relName.empty() || !FindInstallUpdPathForOS(relId, osId, base))) {
        target.log.DebugLvl(kDeleteFunction, 0, target.jobId,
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
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "File list is empty for Rel [%d] OS ID [%d]", relId, osId);
        return true;
    }
    if (!spFiles.empty() && !DeleteServicePackFiles(target, base, osId, spFiles))
        return false;
    if (!looseFiles.empty() &&
        !DeleteFilesOfKind(target, base + "/Updates", looseFiles, "loose update"))
        return false;
    if (!installerFiles.empty() && !DeleteFilesOfKind(target, base, installerFiles, "installer"))
        return false;
    if (!target.cache.DeleteFolderIfEmpty(base)) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "Failed to delete empty folders recursively from [%s]", base.c_str());
        return false;
    }
    return true;
}

// The files of every OS of one release of the request. False when the request is refused or a
// deletion fails.
bool DeleteReleaseFiles(DeletionTarget& target, int opCode, int hvReleaseId,
                        const FilesForRel& rel) {
    const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
    const std::string relName = GetRelNameFromId(relId);
    std::vector<FilesForOS> oses;
    rel.GetObjectList(FilesForRel::kFilesForOS, oses);
    if (oses.empty()) {
        target.log.DebugLvl(kDeleteFunction, 1, target.jobId,
                            "OS list is empty for release ID [%d], nothing to do", relId);
        return true;
    }
    std::string spFolder;
    if (relId == hvReleaseId) {
        spFolder = rel.GetStringOr(FilesForRel::kSPFolderName);
    }
    if (!spFolder.empty() && !upd::cache::IsFeatureReleaseFolderName(spFolder)) {
        target.log.DebugLvl(kDeleteFunction, 0, target.jobId,
                            "Refusing the delete request: service-pack folder name [%s] of "
                            "release ID [%d] is not of the form SP<n>_<t>_R<r>",
                            spFolder.c_str(), relId);
        return false;
    }
    for (const FilesForOS& os : oses) {
        const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
        const bool deleted = IsSideBySideRelease(relId) && os.isSet(FilesForOS::kMediaFiles)
                                 ? DeleteMediaFiles(target, relId, relName, spFolder, os, osId)
                                 : DeleteOlderLayoutFiles(target, opCode, relId, relName, os, osId);
        if (!deleted)
            return false;
    }
    return true;
}

// The additional-sync and the appliance files of the request, each deleted when it lists any;
// a failure is logged and does not fail the request.
void DeleteAdditionalAndApplianceFiles(QDUpdateCache& cache, EvEvent& log, long jobId,
                                       const CacheOpReq& request) {
    const CNMessageBase* additional = request.GetObject(CacheOpReq::kAdditionalSyncFiles);
    if (additional != nullptr &&
        !FileList(*additional, UpdatePatches::AdditionalSyncFilesList::kFiles).empty()) {
        log.DebugLvl(kDeleteFunction, 2, jobId,
                     "Additional sync files to delete list is non empty. Try to delete files "
                     "from addtioanl sync file list");
        if (!cache.DeleteLocalCacheAdditionalSyncContents(request)) {
            log.DebugLvl(kDeleteFunction, 0, jobId, "Failed to delete additonal sync files");
        } else {
            log.DebugLvl(kDeleteFunction, 2, jobId, "Successfully deleted addtional sync files");
        }
    }
    const CNMessageBase* appliance = request.GetObject(CacheOpReq::kApplianceFiles);
    if (appliance != nullptr &&
        !FileList(*appliance, UpdatePatches::ApplianceFilesInfo::kFiles).empty()) {
        log.DebugLvl(kDeleteFunction, 2, jobId,
                     "Appliance files to delete list is non empty. Try to delete files from "
                     "appliance file list");
        if (!cache.DeleteLocalCacheApplianceContents(request)) {
            log.DebugLvl(kDeleteFunction, 0, jobId, "Failed to delete appliance files");
        } else {
            log.DebugLvl(kDeleteFunction, 2, jobId, "Successfully deleted appliance files");
        }
    }
}

}  // namespace

bool QDUpdateCache::DeleteLocalCacheContents(CacheOpReq request) {
    const char* fn = kDeleteFunction;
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
        DeletionTarget target{*this, m_event, jobId, std::string()};
        std::string why;
        if (!upd::cache::AcceptRequestCachePath(requestedPath, target.cachePath, why)) {
            m_event.DebugLvl(fn, 0, jobId, "Refusing the delete request: %s", why.c_str());
            return false;
        }
        const int hvReleaseId = getHVReleaseID();
        for (const FilesForRel& rel : releases)
            if (!DeleteReleaseFiles(target, opCode, hvReleaseId, rel))
                return false;
    }
    DeleteAdditionalAndApplianceFiles(*this, m_event, jobId, request);
    return true;
}
