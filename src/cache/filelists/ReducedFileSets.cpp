// Reduced file sets: a to-send list cut down to the files the source cache really holds.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/filelists/FileListOrder.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"

using platform::base::IsSideBySideRelease;
using platform::base::kLastQDUpdatesRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

// Works on its own copy of the path, so the caller's spelling survives for log lines. Mixed input
// such as "a\b/c" becomes "a/b/c".
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Whether something exists at the path (separators already "/").
bool PresentOnDisk(const std::string& path) {
    // Only the return code of stat is used; the struct is there because the call must have
    // somewhere to write.
    struct stat st {};
    // Any stat failure counts as absent, a denied directory as much as a missing file, and the
    // callers then drop the entry from the list. A directory at the path counts as present, since
    // the file type is not looked at.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Rewrites the list in place so that it names only files found under the highest service pack's
// folder. Both early returns leave the list as it was, so a caller that writes it back afterwards
// loses nothing.
void QDUpdateCache::GenerateReducedFilesV10(const std::string folder, std::vector<File>* files) {
    const long job = static_cast<long>(m_jobId);
    if (files == nullptr) {
        m_event.DebugLvl("GenerateReducedFilesV10", 1, job, "SP file is empty.");
        return;
    }
    _SPVersion highest;
    // Without a highest service pack there is no folder to probe. Returning here keeps the full
    // list, whereas going on would test every name against a wrong path and empty it.
    if (!GetHighestSP(highest, Slashed(folder + "/ServicePacks").c_str())) {
        return;
    }
    // For folder "/c/QDUpdates/R/L" and a version whose text is "7", this gives
    // "/c/QDUpdates/R/L/ServicePacks/SP7/". The trailing slash lets file names be appended
    // directly.
    const std::string base =
        Slashed(folder + "/" + "ServicePacks" + "/SP" + highest.ToStr(false) + "/");
    m_event.DebugLvl("GenerateReducedFilesV10", 2, job, "Before reducing the SP file size is [%zu]",
                     files->size());
    // The set does two jobs: it drops repeated names and puts the result in byte-wise name order.
    // The incoming order is therefore lost.
    std::set<File, isSPFileLessThan> kept;
    for (const File& file : *files) {
        const std::string name = file.GetStringOr(File::kName);
        if (!PresentOnDisk(Slashed(base + name))) {
            m_event.DebugLvl("GenerateReducedFilesV10", 10, job,
                             "SP file [%s] is not present. Deleting it from to-send-list",
                             name.c_str());
            continue;
        }
        m_event.DebugLvl("GenerateReducedFilesV10", 10, job,
                         "SP file [%s] is present. Keeping it in to-send-list", name.c_str());
        // Insert does not replace an equal element, so the first of several entries with one name
        // wins, together with its other fields. Present files b, a, b come out as a and the first
        // b.
        kept.insert(file);
    }
    m_event.DebugLvl("GenerateReducedFilesV10", 2, job, "Now the new SP file size is [%zu]",
                     kept.size());
    // The elements of a set are const, so they are copied back and not moved. Until this line the
    // caller's list is unchanged.
    files->assign(kept.begin(), kept.end());
    m_event.DebugLvl("GenerateReducedFilesV10", 2, job, "After reducing the SP file size is [%zu]",
                     files->size());
}

// The media counterpart of GenerateReducedFilesV10. It probes directly below the given folder,
// without a service pack level, and identifies an entry by relative path, so files that share a
// name in different directories all stay.
void QDUpdateCache::GenerateReducedFiles(const std::string folder,
                                         std::vector<BinaryV11>* mediaFiles) {
    const long job = static_cast<long>(m_jobId);
    if (mediaFiles == nullptr) {
        m_event.DebugLvl("GenerateReducedFiles", 1, job, "Media file is empty.");
        return;
    }
    m_event.DebugLvl("GenerateReducedFiles", 2, job, "Before reducing the media file size is [%zu]",
                     mediaFiles->size());
    // The folder built for side-by-side releases usually ends in a slash already. The doubled
    // separator that results is read as a single one when the path is resolved.
    const std::string base = folder + "/";
    std::set<BinaryV11, isMediaFilePathLessThan> kept;
    for (const BinaryV11& media : *mediaFiles) {
        const std::string path = media.GetStringOr(BinaryV11::kPath);
        if (!PresentOnDisk(Slashed(base + path))) {
            m_event.DebugLvl("GenerateReducedFiles", 10, job,
                             "Media file [%s] [%s] is not present. Deleting it from to-send-list",
                             base.c_str(), path.c_str());
            continue;
        }
        m_event.DebugLvl("GenerateReducedFiles", 10, job,
                         "Media file [%s] [%s] is present. Keeping it in to-send-list",
                         base.c_str(), path.c_str());
        // As in the service pack variant, the first entry for a path is kept and later ones are
        // ignored.
        kept.insert(media);
    }
    m_event.DebugLvl("GenerateReducedFiles", 2, job, "Now the new media file size is [%zu]",
                     kept.size());
    mediaFiles->assign(kept.begin(), kept.end());
    m_event.DebugLvl("GenerateReducedFiles", 2, job, "After reducing the media file size is [%zu]",
                     mediaFiles->size());
}

// Walks releases, then their OS entries, works out where the source cache keeps that entry's files
// and filters the lists in place. An entry whose lists all become empty still stays in its
// release, so callers must cope with empty lists. Null arguments or an empty list make the call a
// no-op.
void QDUpdateCache::RemoveNonExistentFiles(LocalAndRemClientDetails* details,
                                           std::vector<FilesForRel>* toSend) {
    const long job = static_cast<long>(m_jobId);
    if (details == nullptr || toSend == nullptr || toSend->empty()) {
        return;
    }
    // Brought to forward slashes because it is searched below for a tail in the same form; the log
    // line shows the path as configured.
    const std::string sourcePath = Slashed(details->m_sourceCachePath);
    m_event.DebugLvl("RemoveNonExistentFiles", 2, job, "Source cache path is set to [%s]",
                     details->m_sourceCachePath.c_str());
    for (FilesForRel& release : *toSend) {
        std::vector<CNMessageBase>* osEntries = release.MutableObjectList(FilesForRel::kFilesForOS);
        if (osEntries == nullptr || osEntries->empty()) {
            m_event.DebugLvl("RemoveNonExistentFiles", 1, job,
                             "No OS files needs to send, continuing.");
            continue;
        }
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        const std::string releaseName = GetRelNameFromId(releaseId);
        const std::string spFolder = release.GetStringOr(FilesForRel::kSPFolderName);
        m_event.DebugLvl("RemoveNonExistentFiles", 2, job, "Release Id [%d]:", releaseId);
        for (CNMessageBase& os : *osEntries) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            // A list never set is told apart from an empty one: the mutable view would set it.
            if (!os.isSet(FilesForOS::kSPFiles) || !os.isSet(FilesForOS::kLooseUpdateFiles) ||
                !os.isSet(FilesForOS::kMediaFiles)) {
                // One unset list is enough to leave the whole OS entry unfiltered, even if its
                // other lists hold files.
                m_event.DebugLvl("RemoveNonExistentFiles", 0, job,
                                 "At least one file list in XML is not set. Check XML contents "
                                 "for OS Id [%d].",
                                 osId);
                continue;
            }
            std::vector<CNMessageBase>* spFiles = os.MutableObjectList(FilesForOS::kSPFiles);
            std::vector<CNMessageBase>* looseFiles =
                os.MutableObjectList(FilesForOS::kLooseUpdateFiles);
            std::vector<CNMessageBase>* mediaFiles = os.MutableObjectList(FilesForOS::kMediaFiles);
            if (spFiles == nullptr || looseFiles == nullptr || mediaFiles == nullptr) {
                continue;
            }
            // With nothing to probe, the folder need not be worked out, and an OS id without a
            // folder name raises no log line here.
            if (spFiles->empty() && looseFiles->empty() && mediaFiles->empty()) {
                m_event.DebugLvl("RemoveNonExistentFiles", 1, job,
                                 "All SP files, updates files and media files are empty for OS Id "
                                 "[%d], skipping current OS.",
                                 osId);
                continue;
            }
            std::string tail;
            // The two kinds of release have different layouts: one folder per OS name under
            // QDUpdates, or one per OS family under QDMedia with an optional service pack folder
            // between.
            if (!IsSideBySideRelease(releaseId)) {
                const char* osName = GetOSNameFromId(osId);
                if (osName == nullptr) {
                    // Without the OS folder the probes would look in the release folder itself.
                    m_event.DebugLvl("RemoveNonExistentFiles", 0, job,
                                     "No OS folder name for OS Id [%d], list left unchanged", osId);
                    continue;
                }
                tail = "/QDUpdates/" + releaseName + "/" + osName;
            } else {
                // Release "R" with service pack folder "F" and OS id 3 gives
                // "/QDMedia/R/F/Windows/". Without a service pack folder, OS id 2 gives
                // "/QDMedia/R/Unix/".
                tail = "/QDMedia/" + releaseName + "/";
                if (!spFolder.empty()) {
                    tail += spFolder + "/";
                    m_event.DebugLvl("RemoveNonExistentFiles", 10, job,
                                     "SP folder name is set, updated release os path to [%s]",
                                     tail.c_str());
                }
                tail += (osId == 1 || osId == 3) ? "Windows/" : "Unix/";
            }
            // The release name and service pack folder come from elsewhere and may carry
            // backslashes, which would defeat the search in the next statement.
            tail = Slashed(tail);
            // The configured path may already lead into the release's folder, in which case the
            // tail is not added again. With tail "/QDUpdates/R/L", both "/c" and
            // "/c/QDUpdates/R/L" give "/c/QDUpdates/R/L".
            const std::string folder =
                sourcePath.find(tail) != std::string::npos ? sourcePath : sourcePath + tail;
            m_event.DebugLvl("RemoveNonExistentFiles", 2, job,
                             "Now generating reduced files list for Rel Id [%d] and OS Id [%d]",
                             releaseId, osId);
            // Service pack files are filtered for just one release id and media files just for
            // side-by-side releases. Any other release passes through with only its loose updates
            // checked.
            if (releaseId == kLastQDUpdatesRelease && !spFiles->empty()) {
                std::vector<File> list;
                os.GetObjectList(FilesForOS::kSPFiles, list);
                GenerateReducedFilesV10(folder, &list);
                // The helper worked on a typed copy, so the result takes effect only once it is
                // stored back in the OS entry.
                os.SetObjectList(FilesForOS::kSPFiles, list);
            } else if (IsSideBySideRelease(releaseId) && !mediaFiles->empty()) {
                std::vector<BinaryV11> list;
                os.GetObjectList(FilesForOS::kMediaFiles, list);
                GenerateReducedFiles(folder, &list);
                os.SetObjectList(FilesForOS::kMediaFiles, list);
            }
            // Fetched again because SetObjectList may have changed this message since the first
            // lookup, and the loop should not lean on the older pointer.
            looseFiles = os.MutableObjectList(FilesForOS::kLooseUpdateFiles);
            if (!looseFiles->empty()) {
                std::vector<CNMessageBase> present;
                // Loose updates are checked for every release kind, under the folder's "Updates"
                // directory. Unlike the set-based helpers, this loop keeps the original order and
                // any repeated names.
                for (const CNMessageBase& file : *looseFiles) {
                    const std::string name = file.GetStringOr(File::kName);
                    if (PresentOnDisk(Slashed(folder + "/" + "Updates" + "/" + name))) {
                        present.push_back(file);
                    } else {
                        m_event.DebugLvl(
                            "RemoveNonExistentFiles", 10, job,
                            "Loose update file [%s] is not present. Deleting it from to-send-list",
                            name.c_str());
                    }
                }
                *looseFiles = std::move(present);
            }
        }
    }
}
