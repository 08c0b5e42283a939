// Checksums of the folders of a cache as a remote cache answers them: one release and OS of the
// older layout (service pack, loose updates, installer files), the media of release 16 and
// above, the additional-sync folder and the appliance folder. Symbolic links are never walked.
#include <list>
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/MediaFileSource.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;

namespace {

// A folder with a size above 0: a missing and an empty folder count alike.
bool IsPresent(const std::string& folder) {
    uint64_t size = 0;
    return GetDirectorySize(folder.c_str(), size) && size > 0;
}

}  // namespace

// Which lists are filled depends on the release: a side-by-side one fills `media` alone, an older
// one the other three. For an older release a missing service pack or Updates folder leaves its
// list as it was and the work goes on; a checksum run that fails ends it with false, and lists
// filled before that point keep their contents.
bool QDUpdateCache::CalculateFileCheckSumForOS(std::string osFolder, std::vector<File>& sp,
                                               std::vector<File>& loose,
                                               std::vector<File>& installer,
                                               std::vector<BinaryV11>& media, int releaseId,
                                               int osId) {
    const char* fn = "CalculateFileCheckSumForOS";
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(osFolder);
    if (IsSideBySideRelease(releaseId)) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Calculating checksum information for V11 binary files from directory "
                         "[%s]",
                         osFolder.c_str());
        if (!CalculateFileCksumForV11Media(osFolder, osId, media)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Failed to calculate file-checksum for V11 binary files in %s",
                             osFolder.c_str());
            return false;
        }
        return true;
    }
    const bool isUnix = IsUnix(osId);
    std::string root = osFolder + "/ServicePacks";
    _SPVersion highest;
    // Neither a failed search nor a highest service pack of 0 returns from the function. Both skip
    // to the loose updates, because a cache may hold updates without a service pack.
    if (!GetHighestSP(highest, root.c_str())) {
        m_event.Debug(fn, "Failed to get highest feature release number from directory [%s]",
                      root.c_str());
    } else if (highest.getMajorNum() == 0) {
        // No service pack: the loose updates and installer files are still this OS's files.
        m_event.Debug(fn,
                      "Feature Release directory [%s] is present but no feature release to load",
                      root.c_str());
    } else if (FindNewSPPathForOS(osId, highest, root)) {
        // The link test comes before the presence test, so a linked folder is reported as a link
        // and its target is not read into `sp`. It is logged at level 0 but is not a failure.
        if (upd::cache::IsSymbolicLink(root)) {
            m_event.DebugLvl(fn, 0, jobId, "Feature release folder [%s] is a link, not walked",
                             root.c_str());
        } else if (isFilePresent(root.c_str())) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Calculating file-checksum for feature release files present in "
                             "directory [%s]",
                             root.c_str());
            if (!CalculateFileCksumForDir(root, "", isUnix, true, sp)) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Failed to calculate file-checksum for feature release files in "
                                 "%s",
                                 root.c_str());
                return false;
            }
        } else {
            m_event.DebugLvl(fn, 1, jobId,
                             "Update cache does not contain Feature Release folder [%s]",
                             root.c_str());
        }
    }
    const std::string updates = osFolder + "/Updates";
    // A linked Updates folder takes the same branch as a missing one, so the log line about a
    // cache without loose updates covers both cases.
    if (isFilePresent(updates.c_str()) && !upd::cache::IsSymbolicLink(updates)) {
        m_event.DebugLvl(fn, 1, jobId, "Calculating loose update file-checksum for files in [%s]",
                         updates.c_str());
        if (!CalculateFileCksumForDir(updates, "", isUnix, true, loose)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Failed to calculate file-checksum for loose updates [%s]",
                             updates.c_str());
            return false;
        }
    } else {
        m_event.DebugLvl(fn, 1, jobId, "Cache does not contain loose updates folder  [%s]",
                         updates.c_str());
    }
    m_event.DebugLvl(fn, 1, jobId, "Calculating file-checksum for installer files in [%s]",
                     osFolder.c_str());
    // The fourth argument is false here and true for the service pack and Updates folders.
    // `osFolder` is the parent of those two, whose files have already gone into lists of their
    // own; this call collects the installer files of the parent itself.
    if (!CalculateFileCksumForDir(osFolder, "", isUnix, false, installer)) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Failed to calculate file-checksum for installer files in [%s]",
                         osFolder.c_str());
        return false;
    }
    return true;
}

// Fills `media` folder by folder: the subfolders that belong to the OS first, then the files of
// the media folder itself. Payload folders are taken whole, while the other subfolders of a
// Windows OS are narrowed to what the media description names. A false result can come after some
// folders were added, so `media` is to be dropped then.
bool QDUpdateCache::CalculateFileCksumForV11Media(std::string folder, int osId,
                                                  std::vector<BinaryV11>& media) {
    const char* fn = "CalculateFileCksumForV11Media";
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(folder);
    const bool isUnix = IsUnix(osId);
    std::string osFolder;
    std::set<std::string> mediaSet;
    if (isUnix) {
        const char* name = GetOSNameFromId(osId);
        osFolder = name != nullptr ? name : "";
    } else {
        osFolder = osId == 1 ? "BinaryPayload32" : "BinaryPayload";
        std::vector<uint32_t> ids;
        std::vector<BinaryV11> described;
        const upd::cache::MediaFileLister lister = upd::cache::GetMediaFileLister();
        // No package ids are asked for, and the OS id is passed where ReadMediaFiles passes the
        // binary set id. What comes back in `ids` is not used; just the paths of the described
        // files matter here.
        if (lister == nullptr || !lister(folder, osId, osId, m_jobId, ids, described, true)) {
            // Without the description only the payload folders and loose files are answered.
            m_event.DebugLvl(fn, 1, jobId,
                             "Install media of [%s] could not be described for osId[%d]",
                             folder.c_str(), osId);
        }
        for (const BinaryV11& entry : described) {
            std::string path = entry.GetStringOr(BinaryV11::kPath);
            // The walked names go through UnixPath as well before they are looked up. Without it
            // on both sides, a path written with backslashes would miss its match, and a file that
            // belongs to the media would be left out.
            UnixPath(path);
            mediaSet.insert(path);
        }
    }
    const std::string probe = folder + "/" + osFolder;
    // The empty name must be caught separately, because the probe would then be the media folder
    // plus a slash and could be found. An absent OS folder is a true result with nothing added,
    // which lets a caller try OS ids that the cache does not hold.
    if (osFolder.empty() || !isFilePresent(probe.c_str())) {
        m_event.DebugLvl(fn, 1, jobId, "Cache %s doesn't present. Skipping osId[%d]", probe.c_str(),
                         osId);
        return true;
    }
    std::list<std::string> subFolders;
    if (!GetFolderList(folder.c_str(), subFolders)) {
        m_event.DebugLvl(fn, 1, jobId, "Failed to get the directories list under[%s]",
                         folder.c_str());
        return false;
    }
    for (const std::string& sub : subFolders) {
        // Keeps one OS's answer free of another's payload. With subfolders BinaryPayload,
        // BinaryPayload32 and Tools, OS 1 passes over the first, takes the second whole and
        // filters Tools, while OS 3 passes over BinaryPayload32 instead. A Unix OS takes the
        // folder with its own name and nothing else.
        if ((osId == 1 && sub == "BinaryPayload") || (osId == 3 && sub == "BinaryPayload32") ||
            (isUnix && sub != osFolder)) {
            continue;
        }
        if (upd::cache::IsSymbolicLink(folder + "/" + sub)) {
            m_event.DebugLvl(fn, 1, jobId, "Passing over the link [%s/%s]", folder.c_str(),
                             sub.c_str());
            continue;
        }
        std::vector<File> files;
        if (!CalculateFileCksumForDir(folder, sub, isUnix, true, files)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Failed to calculate file-checksum for media files in [%s]",
                             (folder + "/" + sub).c_str());
            return false;
        }
        // The search is for part of the name, so BinaryPayload and BinaryPayload32 both escape the
        // filter. In other folders a file stays if its name equals a described path exactly, case
        // included. When the description could not be read, the set is empty and such folders
        // contribute nothing.
        if (!isUnix && sub.find("BinaryPayload") == std::string::npos) {
            std::vector<File> kept;
            for (File& file : files) {
                std::string name = file.GetStringOr(File::kName);
                UnixPath(name);
                if (mediaSet.count(name) != 0) {
                    // `name` is a copy taken before the move, so it is still valid for the lookup.
                    // The moved-from entries left in `files` are replaced as a whole once the loop
                    // is done.
                    kept.push_back(std::move(file));
                } else {
                    m_event.DebugLvl(fn, 10, jobId,
                                     "Removed %s from the file list as it's not present in "
                                     "BinaryInfo.xml for osId %d",
                                     name.c_str(), osId);
                }
            }
            files = std::move(kept);
        }
        ConvertFileListToBinaryV11List(files, media);
    }
    std::vector<File> loose;
    // These are the files lying directly in the media folder, outside the subfolders handled
    // above. They are added unfiltered, for Windows and Unix alike, even when no description was
    // available.
    if (!CalculateFileCksumForDir(folder, "", isUnix, false, loose)) {
        m_event.DebugLvl(fn, 1, jobId,
                         "Failed to calculate file-checksum for loose media files in [%s]",
                         folder.c_str());
        return false;
    }
    ConvertFileListToBinaryV11List(loose, media);
    return true;
}

bool QDUpdateCache::CalculateCheckSumForAdditionalSyncFiles(
    std::string folder, UpdatePatches::AdditionalSyncFilesList& out) {
    const char* fn = "CalculateCheckSumForAdditionalSyncFiles";
    const long jobId = static_cast<long>(m_jobId);
    UnixPath(folder);
    // The test is on size, so a folder whose files are all zero bytes long is answered with the
    // empty list as well. A failed checksum run further down returns false and leaves `out` unset,
    // which keeps a failure distinct from an empty folder.
    if (!IsPresent(folder)) {
        m_event.DebugLvl(fn, 2, jobId, "Additional sync path [%s] does not exists or is empty",
                         folder.c_str());
        // Computed, and nothing there: an empty list, set.
        out.SetObjectList(UpdatePatches::AdditionalSyncFilesList::kFiles, std::vector<File>{});
        return true;
    }
    m_event.DebugLvl(fn, 2, jobId, "Calculating checksum for additonal sync path [%s]",
                     folder.c_str());
    std::vector<File> files;
    if (!CalculateFileCksumForDir(folder, "", false, true, files)) {
        m_event.DebugLvl(fn, 0, jobId, "Additonal sync file checksum calculation failed");
        return false;
    }
    out.SetObjectList(UpdatePatches::AdditionalSyncFilesList::kFiles, files);
    if (m_event.GetDebugLevel() > 9) {
        m_event.DebugLvl(fn, 1, jobId, "List of Additonal sync file and their checksums");
        PrintFilesForAddSyncVec(out, true);
    }
    return true;
}

// A missing or empty folder returns true with `out` untouched, unlike the additional-sync files,
// where an empty list is set. A caller that reuses `out` would still see its earlier contents.
bool QDUpdateCache::CalculateCheckSumForApplianceFiles(std::string folder, std::string prefix,
                                                       UpdatePatches::ApplianceFilesInfo& out) {
    const char* fn = "CalculateCheckSumForApplianceFiles";
    const long jobId = static_cast<long>(m_jobId);
    if (QDInstallCommonUtils::QDInstallAccess(folder.c_str(), 0) != 0 ||
        IsFolderEmpty(folder.c_str())) {
        m_event.DebugLvl(fn, 2, jobId, "Appliance cache path [%s] does not exists or is empty",
                         folder.c_str());
        return true;
    }
    m_event.DebugLvl(fn, 2, jobId, "Calculating checksum for appliance files at path [%s]",
                     folder.c_str());
    std::vector<File> files;
    if (!CalculateFileCksumForDir(folder, "", false, true, files)) {
        m_event.DebugLvl(fn, 0, jobId, "Appliance file checksum calculation failed");
        return false;
    }
    for (File& file : files) {
        // The prefix is joined as it is, with no separator added, so it must bring its own:
        // "Appliance/" and "a/b.bin" give "Appliance/a/b.bin", whereas "Appliance" would give
        // "Appliancea/b.bin". The renaming comes before the list is stored in `out`, so the stored
        // entries carry the full names.
        const std::string name = prefix + file.GetStringOr(File::kName);
        m_event.DebugLvl(fn, 8, jobId, "Updating appliance file path to [%s]", name.c_str());
        file.SetString(File::kName, name);
    }
    out.SetObjectList(UpdatePatches::ApplianceFilesInfo::kFiles, files);
    if (m_event.GetDebugLevel() > 9) {
        m_event.DebugLvl(fn, 1, jobId, "List of Appliance files and their checksums");
        PrintApplianceFileVec(out, true);
    }
    return true;
}
