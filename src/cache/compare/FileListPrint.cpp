// Logging and counting the file lists of cache requests and comparisons.
#include <cinttypes>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/SyncRequestHelpers.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {
// Frames each logged list, so that its start and end can be found in the log.
constexpr const char* kStars = "**********************";
}

// Walks releases, then their OS entries, then the file lists of each, and logs them without
// changing anything. A null list is logged like an empty one. Which lists are printed depends on
// the release: service pack, loose update and installer files for an ordinary one, media files for
// a side-by-side one.
void QDUpdateCache::PrintFilesForRelVec(std::vector<FilesForRel>* list) {
    const char* fn = "PrintFilesForRelVec";
    const long jobId = static_cast<long>(m_jobId);
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
    if (list == nullptr || list->empty()) {
        m_event.DebugLvl(fn, 1, jobId, "Files for release vector is empty");
        m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
        return;
    }
    for (const FilesForRel& rel : *list) {
        const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
        m_event.DebugLvl(fn, 1, jobId, "Release ID: [%d]", relId);
        const std::string folder = rel.GetStringOr(FilesForRel::kSPFolderName);
        if (!folder.empty()) {
            m_event.DebugLvl(fn, 1, jobId, "SP folder name : [%s]", folder.c_str());
        }
        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        // No return is needed here: the loop below has nothing to visit and the next release
        // follows.
        if (oses.empty()) {
            m_event.DebugLvl(fn, 1, jobId, "No OS types present for release [%d]", relId);
        }
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            std::vector<File> sp;
            std::vector<File> loose;
            std::vector<File> installer;
            std::vector<BinaryV11> media;
            os.GetObjectList(FilesForOS::kSPFiles, sp);
            os.GetObjectList(FilesForOS::kLooseUpdateFiles, loose);
            os.GetObjectList(FilesForOS::kInstallerFiles, installer);
            os.GetObjectList(FilesForOS::kMediaFiles, media);
            // All four lists are tested whatever the kind of release; only the wording of the
            // message depends on it.
            if (sp.empty() && loose.empty() && installer.empty() && media.empty()) {
                m_event.DebugLvl(fn, 1, jobId,
                                 IsSideBySideRelease(relId) ? "No media files present for OS [%d]"
                                                            : "No update files present for OS [%d]",
                                 osId);
                continue;
            }
            m_event.DebugLvl(fn, 1, jobId, "OS ID: [%d]", osId);
            if (!IsSideBySideRelease(relId)) {
                // Each text is used as the format string of the call below with the list's size as
                // its one argument, so a new row needs exactly one %zu. The order of the rows is
                // the order in the log.
                const std::pair<const char*, const std::vector<File>*> lists[] = {
                    {"Servicepack files: [Count=%zu]", &sp},
                    {"Loose Update files: [Count=%zu]", &loose},
                    {"Installer files: [Count=%zu]", &installer}};
                for (const auto& [line, files] : lists) {
                    if (!files->empty()) {
                        m_event.DebugLvl(fn, 1, jobId, line, files->size());
                        PrintFileCheckSumList(files);
                    }
                }
            } else if (!media.empty()) {
                // An OS entry can pass the check above on its other lists alone, so media may
                // still be empty at this point.
                m_event.DebugLvl(fn, 1, jobId, "Media files: [Count=%zu]", media.size());
                PrintFileCheckSumList(&media);
            }
        }
    }
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
}

// An unset list and an empty one give the same message, but a set list has a second line of stars
// above it, which tells the two apart in the log. CompareApplianceFiles asks for checksums when it
// prints its inputs and leaves them out for its results.
void QDUpdateCache::PrintApplianceFileVec(UpdatePatches::ApplianceFilesInfo files,
                                          bool withChecksums) {
    const char* fn = "PrintApplianceFileVec";
    const long jobId = static_cast<long>(m_jobId);
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
    if (files.isSet(UpdatePatches::ApplianceFilesInfo::kFiles)) {
        m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
        std::vector<File> list;
        files.GetObjectList(UpdatePatches::ApplianceFilesInfo::kFiles, list);
        if (list.empty()) {
            m_event.DebugLvl(fn, 1, jobId, "Appliance file vector is empty");
        }
        for (const File& file : list) {
            if (withChecksums) {
                m_event.DebugLvl(fn, 1, jobId, "Source Path [%s], checksum = [%s]",
                                 file.GetStringOr(File::kName).c_str(),
                                 file.GetStringOr(File::kChecksum).c_str());
            } else {
                m_event.DebugLvl(fn, 1, jobId, "Source Path [%s]",
                                 file.GetStringOr(File::kName).c_str());
            }
        }
    } else {
        m_event.DebugLvl(fn, 1, jobId, "Appliance file vector is empty");
    }
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
}

// Logs no separate message for a list that is unset; CompareAdditionalSyncFiles reports that case
// for the central list itself.
void QDUpdateCache::PrintFilesForAddSyncVec(UpdatePatches::AdditionalSyncFilesList files,
                                            bool withChecksums) {
    const char* fn = "PrintFilesForAddSyncVec";
    const long jobId = static_cast<long>(m_jobId);
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
    std::vector<File> list;
    files.GetObjectList(UpdatePatches::AdditionalSyncFilesList::kFiles, list);
    if (list.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "Files for additional Sync file vector is empty");
    }
    for (const File& file : list) {
        if (withChecksums) {
            m_event.DebugLvl(fn, 1, jobId, "Source Path [%s], checksum = [%s]",
                             file.GetStringOr(File::kName).c_str(),
                             file.GetStringOr(File::kChecksum).c_str());
        } else {
            m_event.DebugLvl(fn, 1, jobId, "Source Path [%s]",
                             file.GetStringOr(File::kName).c_str());
        }
    }
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
}

// Adds up the sizes of the four file lists over all releases and OS entries, logging one line per
// OS entry on the way. An OS entry with 3 media and 2 service pack files and another with 4 loose
// updates give 5 + 4 = 9. A null or empty list gives 0. Entries are counted as listed, so a file
// named in two lists counts twice.
uint64_t QDUpdateCache::CountFilesForRelVec(std::vector<FilesForRel>* list) {
    const char* fn = "CountFilesForRelVec";
    const long jobId = static_cast<long>(m_jobId);
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
    if (list == nullptr || list->empty()) {
        m_event.DebugLvl(fn, 1, jobId, "Files for release vector is empty");
        m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
        return 0;
    }
    uint64_t total = 0;
    for (const FilesForRel& rel : *list) {
        const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
        // Logged at level 10, unlike the rest, as the line for each OS entry below names the
        // release again.
        m_event.DebugLvl(fn, 10, jobId, "Release ID: [%d]", relId);
        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        if (oses.empty()) {
            m_event.DebugLvl(fn, 1, jobId, "No OS types present for release [%d]", relId);
        }
        // Read once per release, as it is the same for all its OS entries; only the side-by-side
        // lines below use it.
        const std::string folder = rel.GetStringOr(FilesForRel::kSPFolderName);
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            // Asks for a pointer to the list instead of filling a vector, so nothing is copied
            // just to be counted. A null pointer counts as 0 files.
            const auto size = [&os](int position) {
                const std::vector<CNMessageBase>* items = os.GetObjectList(position);
                return items == nullptr ? size_t{0} : items->size();
            };
            const size_t media = size(FilesForOS::kMediaFiles);
            const size_t sp = size(FilesForOS::kSPFiles);
            const size_t loose = size(FilesForOS::kLooseUpdateFiles);
            const size_t installer = size(FilesForOS::kInstallerFiles);
            const unsigned long n = static_cast<unsigned long>(media + sp + loose + installer);
            // Added before the kinds of release part ways, so the `continue` below cannot skip it
            // and both kinds count all four lists.
            total += n;
            if (!IsSideBySideRelease(relId)) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "#Files for Rel [%d] OS [%d]: [%lu] (#MediaFiles=%zu #SP=%zu "
                                 "#Loose-update=%zu #Installer=%zu)",
                                 relId, osId, n, media, sp, loose, installer);
                continue;
            }
            // For a side-by-side release the split into media and loose updates comes from this
            // helper and not from the list sizes. It changes only the numbers in brackets: `n` and
            // `total` are already fixed from the sizes above.
            const std::pair<uint64_t, uint64_t> counts = GetPackageAndUpdatesFileCount(os);
            // The folder name tells apart entries that share a release ID, so it is logged when
            // there is one.
            if (folder.empty()) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "#Files for Rel [%d] OS [%d]: [%lu] (#MediaFiles=%lu "
                                 "#Loose-update=%lu)",
                                 relId, osId, n, static_cast<unsigned long>(counts.first),
                                 static_cast<unsigned long>(counts.second));
            } else {
                // The casts make the 64-bit counts fit %lu, since uint64_t is not unsigned long on
                // every platform.
                m_event.DebugLvl(fn, 1, jobId,
                                 "#Files for Rel [%d] Feature Release [%s] OS [%d]: [%lu] "
                                 "(#MediaFiles=%lu #Loose-update=%lu)",
                                 relId, folder.c_str(), osId, n,
                                 static_cast<unsigned long>(counts.first),
                                 static_cast<unsigned long>(counts.second));
            }
        }
    }
    m_event.DebugLvl(fn, 1, jobId, "%s", kStars);
    return total;
}
