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

// An empty result means a Unix id for which GetOSNameFromId knows no name. MediaFolderOf tests for
// that before it searches, because an empty folder name would turn its search text into a bare
// "/LooseUpdates" and match in any OS's path.
std::string OSFolderOf(int osId) {
    if (IsUnix(osId)) {
        const char* name = GetOSNameFromId(osId);
        return name != nullptr ? name : "";
    }
    // Among the ids that are not Unix, 1 selects the 32-suffixed payload folder and all others
    // share BinaryPayload. CalculateFileCksumForV11Media makes the same choice on its own, so a
    // change here has to be made there too, or the two would look for one OS in different folders.
    return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
}

// False both when the folder can't be measured and when its total is 0, so callers treat a missing
// folder and an empty one alike. A folder holding nothing but zero-byte files therefore counts as
// absent too.
bool HasSize(const std::string& folder) {
    uint64_t size = 0;
    return GetDirectorySize(folder.c_str(), size) && size > 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length test has to come first: the sizes are unsigned, so for a text shorter than the
    // tail the subtraction would wrap to a huge position and compare would throw. For
    // "/c/LooseUpdates" (15 characters) and "LooseUpdates" (12) the comparison starts at position
    // 3 and succeeds.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What every step of ReadCacheFilesPerRelOS logs through: the cache's event log under that
// function's name and the cache's job.
struct ListLog {
    // A reference, so a ListLog must not outlive the cache whose event log it borrows.
    // ReadCacheFilesPerRelOS builds one on its stack and hands it down by const reference.
    EvEvent& event;
    long jobId;
    const char* fn = "ReadCacheFilesPerRelOS";
};

// A release before the side-by-side ones: the service pack's files below ServicePacks.
bool ReadServicePackFiles(QDUpdateCache& cache, const ListLog& log, const std::string& cachePath,
                          int osId, int binarySetId, _SPVersion& sp,
                          std::vector<PackageDesc>& packages, std::vector<File>& spFiles) {
    // A false result here ends the whole listing, since ReadCacheFilesPerRelOS passes it straight
    // on. Finding no files is a different outcome: it is logged and counts as success, so loose
    // updates and packs are still read for a cache that has no service pack.
    if (!cache.GetServicePackFilesCheckSumList(cachePath + "/ServicePacks", osId, binarySetId, sp,
                                               packages, spFiles)) {
        log.event.DebugLvl(log.fn, 0, log.jobId,
                           "Failed to get file-checksum list for feature release");
        return false;
    }
    if (spFiles.empty()) {
        log.event.DebugLvl(
            log.fn, 1, log.jobId,
            "No feature release files are present for nRemoteClientOSId [%d]:", osId);
    } else if (log.event.GetDebugLevel() > 9) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Checksum information for feature release files from [%s] for "
                           "nRemoteClientOSId [%d]:",
                           cachePath.c_str(), osId);
        cache.PrintFileCheckSumList(&spFiles);
    }
    return true;
}

// The media folder of a side-by-side release: `cachePath` up to the OS's LooseUpdates folder,
// then the service pack's recut folder when the service pack is known.
std::string MediaFolderOf(const ListLog& log, const std::string& cachePath,
                          const std::string& osFolder, int osId, _SPVersion& sp) {
    std::string mediaFolder = cachePath;
    // The search text joins the OS folder and LooseUpdates with a slash, so "BinaryPayload" does
    // not match inside "BinaryPayload32/LooseUpdates". With BinaryPayload,
    // "/c/BinaryPayload/LooseUpdates" is cut to "/c/". A path without that text is kept whole and
    // taken to be the media folder already.
    if (const size_t at = mediaFolder.find(osFolder + "/LooseUpdates");
        !osFolder.empty() && at != std::string::npos) {
        mediaFolder.erase(at);
    }
    // The cut above leaves the separator in front of the OS folder, which would double up when "/"
    // and a folder name are appended later: "/c/" becomes "/c". Stopping at one character keeps a
    // root path "/" from turning into an empty string.
    while (mediaFolder.size() > 1 && (mediaFolder.back() == '/' || mediaFolder.back() == '\\')) {
        mediaFolder.pop_back();
    }
    log.event.DebugLvl(log.fn, 2, log.jobId,
                       "Modified media path for latest release is [%s] and Loose Updates [%s]",
                       mediaFolder.c_str(), cachePath.c_str());
    // All three numbers must be set before the recut folder is used; one zero among them leaves
    // the plain media folder. The caller appends the OS folder afterwards, so for a Unix OS the
    // packages are then looked for in the media folder, the service pack's folder name, "Unix" and
    // the OS name, in that order.
    if (sp.getMajorNum() != 0 && sp.getTransactionId() != 0 && sp.getRevisionId() != 0) {
        mediaFolder += "/" + sp.getSPFolderNameStr() + "/" + (IsUnix(osId) ? "Unix" : "Windows");
        log.event.DebugLvl(log.fn, 2, log.jobId,
                           "Updated media path after adding SP recut name is [%s]",
                           mediaFolder.c_str());
    }
    return mediaFolder;
}

// A side-by-side release: the install media's files for the asked packages, and the packages
// they depend on added to `packages` once each.
bool ReadMediaFiles(const ListLog& log, uint64_t jobId, const std::string& mediaFolder, int osId,
                    int binarySetId, std::vector<PackageDesc>& packages,
                    std::vector<BinaryV11>& mediaFiles) {
    // `ids` goes into the lister as the packages asked for and comes back extended with the
    // packages they depend on. Entries of `packages` that carry no package id are left out of the
    // request but stay in the list.
    std::vector<uint32_t> ids;
    for (const PackageDesc& package : packages) {
        int64_t id = 0;
        if (package.GetInt(PackageDesc::kPackageId, id)) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    // This copy must be taken before the lister runs, as it is what tells the asked ids from those
    // added during the call.
    const std::set<uint32_t> asked(ids.begin(), ids.end());
    const upd::cache::MediaFileLister lister = upd::cache::GetMediaFileLister();
    // A lister that was not registered is handled as a failed listing, so a side-by-side release
    // whose packages are present can't be answered without one.
    if (lister == nullptr ||
        !lister(mediaFolder, osId, binarySetId, jobId, ids, mediaFiles, true)) {
        log.event.DebugLvl(log.fn, 0, log.jobId,
                           "Failed to get file-checksum list for media files from [%s]",
                           mediaFolder.c_str());
        return false;
    }
    std::set<uint32_t> added;
    for (uint32_t id : ids) {
        // The first test drops ids that were asked for, the second drops repeats among the new
        // ones. If 5 was asked and the lister leaves 5, 9, 9 in `ids`, only 9 is appended to
        // `packages`, and only once. The loop walks `ids` rather than a set, so new packages keep
        // the lister's order.
        if (asked.count(id) == 0 && added.insert(id).second) {
            log.event.DebugLvl(log.fn, 2, log.jobId, "Adding dependent package id [%d]",
                               static_cast<int>(id));
            PackageDesc package;
            package.SetInt(PackageDesc::kPackageId, id);
            packages.push_back(std::move(package));
        }
    }
    return true;
}

// The loose updates and cumulative update packs below `looseBase`: for an install job without a
// pack level its loose updates, with one that pack, and for a remote cache's sync both the loose
// updates and every pack.
bool ReadUpdateFiles(QDUpdateCache& cache, const ListLog& log, const std::string& looseBase,
                     int osId, int binarySetId, bool installUpdatesJob,
                     const std::string& updatePackLevel, std::vector<PackageDesc>& packages,
                     std::vector<File>& looseFiles, std::vector<File>& packFiles) {
    // Loose updates sit in the Updates subfolder, while the update packs are looked for directly
    // in `looseBase`. That is why the size test below guards the loose updates alone: a missing
    // Updates folder skips them without an error and says nothing about packs.
    const std::string updatesFolder = looseBase + "/Updates";
    const std::string& packsFolder = looseBase;
    const bool updatesPresent = HasSize(updatesFolder);
    // The job kind and the pack level together choose one of three branches. An install job with a
    // level reads that pack and leaves `looseFiles` untouched, even when the Updates folder has
    // files. In the last branch, the sync, the level is not looked at.
    if (installUpdatesJob && updatePackLevel.empty()) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Install updates job does not have update pack level, checking if "
                           "loose updates exists");
        if (updatesPresent) {
            log.event.DebugLvl(log.fn, 1, log.jobId, "Updates folder [%s] exsist",
                               updatesFolder.c_str());
            if (!cache.GetLooseUpdateFilesCheckSumList(updatesFolder, osId, binarySetId, packages,
                                                       looseFiles, nullptr)) {
                log.event.DebugLvl(log.fn, 0, log.jobId,
                                   "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
    } else if (installUpdatesJob) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Install updates job has update pack level set to [%s].",
                           updatePackLevel.c_str());
        if (!cache.GetCumulativeUpdatePackFilesCheckSumList(
                packsFolder, osId, binarySetId, updatePackLevel, packages, packFiles, true)) {
            log.event.DebugLvl(log.fn, 0, log.jobId,
                               "Failed to get file-checksum list for Cumulative update pack [%s].",
                               updatePackLevel.c_str());
            return false;
        }
    } else {
        log.event.DebugLvl(log.fn, 1, log.jobId, "This is remote cache cache sync operation");
        if (updatesPresent) {
            log.event.DebugLvl(log.fn, 1, log.jobId,
                               "Updates folder [%s] exists, adding applicable updates information.",
                               updatesFolder.c_str());
            if (!cache.GetLooseUpdateFilesCheckSumList(updatesFolder, osId, binarySetId, packages,
                                                       looseFiles, nullptr)) {
                log.event.DebugLvl(log.fn, 0, log.jobId,
                                   "Failed to get file-checksum list for loose updates");
                return false;
            }
        }
        log.event.DebugLvl(log.fn, 1, log.jobId, "Checking if any update pack exists at [%s].",
                           packsFolder.c_str());
        // This runs whether or not loose updates were found, so a sync can fill both lists. A
        // failure here returns false with `looseFiles` possibly filled already, so the lists are
        // to be used only after a true result.
        if (!cache.GetAllCumulativeUpdatePackFilesCheckSumList(packsFolder, osId, binarySetId,
                                                               packages, packFiles)) {
            log.event.DebugLvl(log.fn, 0, log.jobId,
                               "Failed to get file-checksum list for Cumulative update packs.");
            return false;
        }
    }
    return true;
}

// A release before the side-by-side ones keeps its lists apart; says what each holds.
void LogSeparateLists(QDUpdateCache& cache, const ListLog& log, const std::string& looseBase,
                      int osId, const std::vector<File>& looseFiles,
                      const std::vector<File>& installerFiles) {
    // The file-by-file listing needs a debug level of at least 10, whereas the notes about empty
    // lists are passed to the log at level 1 regardless.
    const bool details = log.event.GetDebugLevel() > 9;
    if (looseFiles.empty()) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "No additional update files for nRemoteClientOSId [%d]:", osId);
    } else if (details) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Checksum information for addional update files from [%s] for "
                           "nRemoteClientOSId [%d]:",
                           (looseBase + "/Updates").c_str(), osId);
        cache.PrintFileCheckSumList(&looseFiles);
    }
    if (installerFiles.empty()) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "No installation files for nRemoteClientOSId [%d]:", osId);
    } else if (details) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Checksum information for installation files from [%s] for "
                           "nRemoteClientOSId [%d]:",
                           looseBase.c_str(), osId);
        cache.PrintFileCheckSumList(&installerFiles);
    }
}

// A side-by-side release lists everything as media files: the loose updates, the update packs and
// the installer files move into `mediaFiles`, each named below its LooseUpdates folder.
void FoldIntoMediaFiles(QDUpdateCache& cache, const ListLog& log, const std::string& mediaFolder,
                        int osId, std::vector<File>& looseFiles, std::vector<File>& packFiles,
                        std::vector<File>& installerFiles, std::vector<BinaryV11>& mediaFiles) {
    const bool details = log.event.GetDebugLevel() > 9;
    // The location has to be put in front of the names before the conversion, because `mediaFiles`
    // receives the names as they stand at that moment. Loose updates were read from the Updates
    // subfolder and pass false; pack and installer files were read from its parent and pass true.
    cache.PrependLooseUpdateLoc(osId, &looseFiles, false);
    cache.ConvertFileListToBinaryV11List(looseFiles, mediaFiles);
    // Once moved, the files must not stay in the caller's list as well, or
    // ConvertCacheFilesPerRelOS would file them twice for the OS, as loose updates and as media.
    // `installerFiles` is cleared for the same reason.
    looseFiles.clear();
    if (!packFiles.empty()) {
        log.event.DebugLvl(log.fn, 2, log.jobId, "Update pack files size [%zu]:", packFiles.size());
        cache.PrependLooseUpdateLoc(osId, &packFiles, true);
        if (details) {
            for (const File& file : packFiles) {
                log.event.DebugLvl(log.fn, 1, log.jobId, "file = [%s] : checksum = [%s]",
                                   file.GetStringOr(File::kName).c_str(),
                                   file.GetStringOr(File::kChecksum).c_str());
            }
        }
        cache.ConvertFileListToBinaryV11List(packFiles, mediaFiles);
    }
    cache.PrependLooseUpdateLoc(osId, &installerFiles, true);
    cache.ConvertFileListToBinaryV11List(installerFiles, mediaFiles);
    installerFiles.clear();
    // Tested after all the conversions, so the note about no media files means that the install
    // media, loose updates, packs and installer files together gave nothing.
    if (mediaFiles.empty()) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "No media files found from [%s] for nRemoteClientOSId [%d]:",
                           mediaFolder.c_str(), osId);
    } else if (details) {
        log.event.DebugLvl(log.fn, 1, log.jobId,
                           "Checksum information for media files from [%s] for nRemoteClientOSId "
                           "[%d]:",
                           mediaFolder.c_str(), osId);
        cache.PrintFileCheckSumList(&mediaFiles);
    }
}

}  // namespace

// Older releases read the service pack first and take `cachePath` itself as the base of the
// updates. Side-by-side releases first work out the media folder, list its packages, and derive
// the base from there. Both then read updates, and installer files if there is anything to
// install, in that order, since dependent packages added by ReadMediaFiles must be in `packages`
// before the updates are matched against it. The lists are filled step by step, so after a false
// result they may hold part of an answer.
bool QDUpdateCache::ReadCacheFilesPerRelOS(
    std::string cachePath, int releaseId, int osId, int binarySetId, _SPVersion& sp,
    std::vector<PackageDesc>* packages, std::vector<File>* spFiles, std::vector<File>* looseFiles,
    std::vector<File>* installerFiles, std::vector<BinaryV11>* mediaFiles, bool installUpdatesJob,
    std::string updatePackLevel) {
    const ListLog log{m_event, static_cast<long>(m_jobId)};
    if (packages == nullptr || spFiles == nullptr || looseFiles == nullptr ||
        installerFiles == nullptr || mediaFiles == nullptr) {
        return false;
    }
    m_event.DebugLvl(log.fn, 2, log.jobId, "cachepath = [%s]", cachePath.c_str());
    const bool bigRelease = IsSideBySideRelease(releaseId);
    std::string mediaFolder;
    std::string looseBase = cachePath;
    if (!bigRelease) {
        if (!ReadServicePackFiles(*this, log, cachePath, osId, binarySetId, sp, *packages,
                                  *spFiles)) {
            return false;
        }
    } else {
        const std::string osFolder = OSFolderOf(osId);
        mediaFolder = MediaFolderOf(log, cachePath, osFolder, osId, sp);
        const std::string packageFolder = mediaFolder + "/" + osFolder;
        // An OS without a package folder is a valid, empty answer: the function returns true
        // before any loose updates, packs or installer files are read. True therefore does not
        // promise that a list has entries.
        if (!HasSize(packageFolder)) {
            m_event.DebugLvl(log.fn, 1, log.jobId, "Packages are not present under %s",
                             packageFolder.c_str());
            return true;
        }
        if (!ReadMediaFiles(log, m_jobId, mediaFolder, osId, binarySetId, *packages, *mediaFiles)) {
            return false;
        }
        std::string trimmed = cachePath;
        StripTrailingBackslash(trimmed);
        // A path that already names a LooseUpdates folder is kept, even when the media folder has
        // moved to a service pack's recut folder, so media and updates can come from different
        // places. Otherwise the base is built: "/c" with BinaryPayload and no service pack gives
        // "/c/BinaryPayload/LooseUpdates". The trimmed copy serves the test alone.
        looseBase = EndsWith(trimmed, "LooseUpdates") ? cachePath : packageFolder + "/LooseUpdates";
    }
    // Packs have no output parameter of their own. They reach the caller as media files through
    // FoldIntoMediaFiles, and until then they count in the test for installer files below.
    std::vector<File> packFiles;
    if (!ReadUpdateFiles(*this, log, looseBase, osId, binarySetId, installUpdatesJob,
                         updatePackLevel, *packages, *looseFiles, packFiles)) {
        return false;
    }
    // Installer files are listed to go with a service pack, loose updates or a pack. Media files
    // don't count here, so a side-by-side release with install media but no updates gets no
    // installer files from `looseBase`.
    if (!spFiles->empty() || !looseFiles->empty() || !packFiles.empty()) {
        if (!GetInstallFilesCheckSumList(looseBase, osId, *installerFiles)) {
            m_event.DebugLvl(log.fn, 0, log.jobId,
                             "Failed to get file-checksum list from install files");
            return false;
        }
    }
    if (!bigRelease) {
        LogSeparateLists(*this, log, looseBase, osId, *looseFiles, *installerFiles);
        return true;
    }
    FoldIntoMediaFiles(*this, log, mediaFolder, osId, *looseFiles, packFiles, *installerFiles,
                       *mediaFiles);
    return true;
}

// Adds to `files` and leaves what is already there. A missing folder is success with nothing
// added, and a failed load returns before the first insert, so `files` is unchanged then as well.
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
    // The loader delivers two sets: the files inside the map object and the entries returned
    // beside it. Both are appended, the map's files first, with no check for names that occur in
    // both.
    files.insert(files.end(), listed.begin(), listed.end());
    files.insert(files.end(), mapEntries.begin(), mapEntries.end());
    return true;
}

// Files one OS's lists under its release, creating the release on first use. Calls for release 11
// with OS 1 and then OS 3 give one release entry with two OS entries. A repeated call for the same
// release and OS appends a second OS entry instead of replacing the first, so callers should make
// one call per pair.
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
        // The fallback of -1 keeps an entry without a release id from matching an ordinary
        // release. The first match takes the OS entry and ends the search, so the code below runs
        // just for a release not yet in the list.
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
