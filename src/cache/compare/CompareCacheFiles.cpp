// Comparing the per-release file lists of a central cache with those a remote cache reports:
// what to send, what to delete, and the remote's entries that the central lists do not have.
//
// The comparison goes release by release, and within a release OS by OS:
//   local OS -> the remote releases that are the same release (ReleaseMatches)
//            -> the remote OS entries of the same OS id (CompareOS)
//            -> the differences, filed as one send and one delete entry per OS (AddIfAny).
// A local OS that no remote release reports is sent whole. A second pass lists the remote OS
// entries that no local release has (CollectRemoteOnly).
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/compare/DeleteListNames.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

constexpr const char* kFn = "CompareCacheFiles";

int RelIdOf(const FilesForRel& release) {
    return static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
}

int OsIdOf(const FilesForOS& os) {
    return static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
}

std::vector<FilesForOS> OSesOf(const FilesForRel& release) {
    std::vector<FilesForOS> oses;
    release.GetObjectList(FilesForRel::kFilesForOS, oses);
    return oses;
}

// The four file lists of one OS entry.
struct OSLists {
    std::vector<File> sp;
    std::vector<File> loose;
    std::vector<File> installer;
    std::vector<BinaryV11> media;
};

OSLists ListsOf(const FilesForOS& entry) {
    OSLists lists;
    entry.GetObjectList(FilesForOS::kSPFiles, lists.sp);
    entry.GetObjectList(FilesForOS::kLooseUpdateFiles, lists.loose);
    entry.GetObjectList(FilesForOS::kInstallerFiles, lists.installer);
    entry.GetObjectList(FilesForOS::kMediaFiles, lists.media);
    return lists;
}

// An OS entry carrying all four lists as they are: what is sent when the remote has nothing.
FilesForOS WholeEntry(int osId, const OSLists& lists) {
    FilesForOS entry;
    entry.SetInt(FilesForOS::kOsId, osId);
    entry.SetObjectList(FilesForOS::kSPFiles, lists.sp);
    entry.SetObjectList(FilesForOS::kLooseUpdateFiles, lists.loose);
    entry.SetObjectList(FilesForOS::kInstallerFiles, lists.installer);
    entry.SetObjectList(FilesForOS::kMediaFiles, lists.media);
    return entry;
}

// Appends an entry for the OS with the lists of its release's layout (service-pack, loose-update
// and installer files below release 16, media files from 16 on), when any of them holds a file.
// Used alike for what to send and what to delete.
void AddIfAny(std::vector<FilesForOS>& entries, int osId, const OSLists& lists, bool media) {
    FilesForOS entry;
    entry.SetInt(FilesForOS::kOsId, osId);
    if (media) {
        if (lists.media.empty()) {
            return;
        }
        entry.SetObjectList(FilesForOS::kMediaFiles, lists.media);
    } else {
        if (lists.sp.empty() && lists.loose.empty() && lists.installer.empty()) {
            return;
        }
        entry.SetObjectList(FilesForOS::kSPFiles, lists.sp);
        entry.SetObjectList(FilesForOS::kLooseUpdateFiles, lists.loose);
        entry.SetObjectList(FilesForOS::kInstallerFiles, lists.installer);
    }
    entries.push_back(std::move(entry));
}

// One local release as the comparison reads it. Its feature release (version and folder name)
// is taken only for a release of the media layout whose entry names a folder.
struct LocalRelease {
    int id = 0;
    const CNMessageBase* spVersion = nullptr;
    std::string folder;
    int64_t spNumber = 0;
};

// What one local release yields: the OS entries to send and to delete.
struct ReleaseResult {
    std::vector<FilesForOS> send;
    std::vector<FilesForOS> remove;
};

// One call of QDUpdateCache::CompareCacheFiles: the cache (for its list comparisons), its log and
// job id.
class CacheFilesComparison {
  public:
    CacheFilesComparison(QDUpdateCache& cache, EvEvent& log, long jobId)
        : m_cache(cache), m_log(log), m_jobId(jobId) {}

    // Compares one local release with the remote releases; its send and delete entries join the
    // two lists as one release entry each.
    void CompareRelease(const FilesForRel& release, const std::vector<FilesForRel>& remote,
                        std::vector<FilesForRel>& send, std::vector<FilesForRel>& remove) {
        const LocalRelease local = ReadLocalRelease(release);
        ReleaseResult result;
        for (const FilesForOS& os : OSesOf(release)) {
            CompareLocalOS(local, os, remote, result);
        }
        FileRelease(local, result.send, send,
                    "Adding sp folder name to send file list [%s] to release ID [%d].");
        FileRelease(local, result.remove, remove,
                    "Adding sp folder name to delete file list [%s] to release ID [%d].");
    }

    // The remote OS entries, with all their files, of release and OS pairs that no local release
    // has. Folder names play no part here.
    void CollectRemoteOnly(const std::vector<FilesForRel>& local,
                           const std::vector<FilesForRel>& remote,
                           std::vector<FilesForRel>& remoteOnly) {
        for (const FilesForRel& other : remote) {
            const int otherId = RelIdOf(other);
            std::vector<FilesForOS> kept;
            for (const FilesForOS& theirs : OSesOf(other)) {
                if (!IsHeldLocally(local, otherId, OsIdOf(theirs))) {
                    kept.push_back(theirs);
                    upd::cache::DropUnsafeDeleteNames(kept.back(), {m_log, kFn, m_jobId});
                }
            }
            if (!kept.empty()) {
                remoteOnly.push_back(RemoteOnlyRelease(other, kept));
            }
        }
    }

  private:
    LocalRelease ReadLocalRelease(const FilesForRel& release) {
        LocalRelease local;
        local.id = RelIdOf(release);
        m_log.DebugLvl(kFn, 1, m_jobId, "Comparing for local release ID [%d]", local.id);
        if (IsSideBySideRelease(local.id) && release.isSet(FilesForRel::kSPFolderName)) {
            local.spVersion = release.GetObject(FilesForRel::kSPVersion);
            local.folder = release.GetStringOr(FilesForRel::kSPFolderName);
            if (local.spVersion != nullptr) {
                local.spNumber = local.spVersion->GetIntOr(UpdatePatches::SPVersion::kSPNumber, 0);
            }
            m_log.DebugLvl(kFn, 1, m_jobId, "Found remote release ID [%d] with SP name [%s]",
                           local.id, local.folder.c_str());
        }
        return local;
    }

    // Compares one local OS with every remote OS entry of the same release and OS id; sends it
    // whole when the remote reports nothing for it.
    void CompareLocalOS(const LocalRelease& local, const FilesForOS& os,
                        const std::vector<FilesForRel>& remote, ReleaseResult& result) {
        const int osId = OsIdOf(os);
        OSLists mine = ListsOf(os);
        std::vector<File> mineMedia;
        m_cache.ConvertBinaryV11ListToFileList(mine.media, mineMedia);
        m_log.DebugLvl(kFn, 1, m_jobId, "Comparing for local OS ID [%d]", osId);
        if (remote.empty()) {
            m_log.DebugLvl(kFn, 1, m_jobId,
                           "Remote file list is empty. Adding all local files of OS ID [%d] in "
                           "send list",
                           osId);
            result.send.push_back(WholeEntry(osId, mine));
            return;
        }
        bool found = false;
        for (const FilesForRel& other : remote) {
            if (!ReleaseMatches(local, other)) {
                continue;
            }
            for (const FilesForOS& theirs : OSesOf(other)) {
                const int theirId = OsIdOf(theirs);
                if (theirId != osId) {
                    m_log.DebugLvl(kFn, 10, m_jobId,
                                   "Remote OS ID [%d] not match local OS ID [%d], skippping",
                                   theirId, osId);
                    continue;
                }
                m_log.DebugLvl(kFn, 1, m_jobId, "Found remote OS ID [%d]", theirId);
                found = true;
                CompareOS(RelIdOf(other), osId, mine, mineMedia, ListsOf(theirs), result);
            }
        }
        if (!found) {
            m_log.DebugLvl(kFn, 1, m_jobId,
                           "Remote file list is empty for release [%d] and OS [%d]. Adding all "
                           "local files in to-be-sent list",
                           local.id, osId);
            result.send.push_back(WholeEntry(osId, mine));
        }
    }

    // Whether a remote release is the local one: the same id and, when the local release is a
    // feature release of the media layout, the same folder name (with the reason logged when
    // it is not).
    bool ReleaseMatches(const LocalRelease& local, const FilesForRel& other) {
        const int otherId = RelIdOf(other);
        if (otherId != local.id) {
            m_log.DebugLvl(kFn, 10, m_jobId,
                           "Remote OS Rel [%d] not match local OS Rel [%d], skippping", otherId,
                           local.id);
            return false;
        }
        if (IsSideBySideRelease(otherId) && local.spNumber != 0 && !local.folder.empty()) {
            if (!other.isSet(FilesForRel::kSPFolderName)) {
                m_log.DebugLvl(kFn, 1, m_jobId,
                               "Local cache release has SP name set but remote cahce release does "
                               "not have SP name set");
                m_log.DebugLvl(kFn, 1, m_jobId,
                               "Remote Release does not have SP name set, skip and continue check "
                               "for SP with exatct SP version and revision match");
                return false;
            }
            const std::string otherFolder = other.GetStringOr(FilesForRel::kSPFolderName);
            if (otherFolder != local.folder) {
                m_log.DebugLvl(kFn, 1, m_jobId,
                               "Local SP name [%s] does not match with remote SP name [%s]",
                               local.folder.c_str(), otherFolder.c_str());
                m_log.DebugLvl(kFn, 1, m_jobId,
                               "Skip and continue check for SP with exatct SP version and "
                               "revision match");
                return false;
            }
            m_log.DebugLvl(kFn, 1, m_jobId, "Found remote release ID [%d] with SP name [%s]",
                           otherId, otherFolder.c_str());
            m_log.DebugLvl(kFn, 1, m_jobId, "Local SP name [%s] match with remote SP name [%s]",
                           local.folder.c_str(), otherFolder.c_str());
        }
        m_log.DebugLvl(kFn, 1, m_jobId, "Found remote release ID [%d]", otherId);
        return true;
    }

    // The differences of one OS that both sides hold, by checksum, with the local lists as the
    // source: the three lists of the older layout pairwise, or the media list.
    void CompareOS(int releaseId, int osId, OSLists& mine, std::vector<File>& mineMedia,
                   OSLists theirs, ReleaseResult& result) {
        OSLists toSend;
        OSLists toDelete;
        const bool media = IsSideBySideRelease(releaseId);
        if (!media) {
            m_cache.CompareFileCksums(&mine.sp, &theirs.sp, &toSend.sp, &toDelete.sp);
            m_cache.CompareFileCksums(&mine.loose, &theirs.loose, &toSend.loose, &toDelete.loose);
            m_cache.CompareFileCksums(&mine.installer, &theirs.installer, &toSend.installer,
                                      &toDelete.installer);
        } else {
            std::vector<File> theirMedia;
            m_cache.ConvertBinaryV11ListToFileList(theirs.media, theirMedia);
            std::vector<File> sendFiles;
            std::vector<File> deleteFiles;
            m_cache.CompareFileCksums(&mineMedia, &theirMedia, &sendFiles, &deleteFiles);
            m_cache.ConvertFileListToBinaryV11List(sendFiles, toSend.media);
            m_cache.ConvertFileListToBinaryV11List(deleteFiles, toDelete.media);
        }
        AddIfAny(result.send, osId, toSend, media);
        AddIfAny(result.remove, osId, toDelete, media);
    }

    // Files the OS entries of one local release as one release entry of `out`, with the local
    // feature release's folder name and version for a release of the media layout.
    void FileRelease(const LocalRelease& local, const std::vector<FilesForOS>& entries,
                     std::vector<FilesForRel>& out, const char* folderLine) {
        if (entries.empty()) {
            return;
        }
        FilesForRel entry;
        entry.SetInt(FilesForRel::kRelId, local.id);
        entry.SetObjectList(FilesForRel::kFilesForOS, entries);
        if (IsSideBySideRelease(local.id) && !local.folder.empty()) {
            m_log.DebugLvl(kFn, 1, m_jobId, folderLine, local.folder.c_str(), local.id);
            entry.SetString(FilesForRel::kSPFolderName, local.folder);
            if (local.spVersion != nullptr) {
                entry.SetObject(FilesForRel::kSPVersion, *local.spVersion);
            }
        }
        out.push_back(std::move(entry));
    }

    bool IsHeldLocally(const std::vector<FilesForRel>& local, int relId, int osId) {
        m_log.DebugLvl(kFn, 1, m_jobId,
                       "Checking for the remote Relid [%d], remote OS ID [%d] in the local OS list "
                       "for the syncup",
                       relId, osId);
        bool found = false;
        for (const FilesForRel& release : local) {
            if (RelIdOf(release) != relId) {
                continue;
            }
            for (const FilesForOS& os : OSesOf(release)) {
                found = found || OsIdOf(os) == osId;
            }
        }
        if (found) {
            m_log.DebugLvl(kFn, 1, m_jobId,
                           "Found remote Relid [%d], remote Os id %d in the local OS list for the "
                           "syncup.",
                           relId, osId);
        } else {
            m_log.DebugLvl(kFn, 1, m_jobId,
                           "remote Relid [%d], remote Os id %d is not found in the local OS list "
                           "for the syncup. Adding it in the delete file list",
                           relId, osId);
        }
        return found;
    }

    // The remote release's entry of the remote-only list, with its own folder name and version.
    FilesForRel RemoteOnlyRelease(const FilesForRel& other, const std::vector<FilesForOS>& kept) {
        const int otherId = RelIdOf(other);
        FilesForRel entry;
        entry.SetInt(FilesForRel::kRelId, otherId);
        entry.SetObjectList(FilesForRel::kFilesForOS, kept);
        const std::string folder = other.GetStringOr(FilesForRel::kSPFolderName);
        if (!folder.empty()) {
            m_log.DebugLvl(kFn, 1, m_jobId,
                           "Adding sp folder name to delete file list [%s] to release ID [%d].",
                           folder.c_str(), otherId);
            entry.SetString(FilesForRel::kSPFolderName, folder);
            if (const CNMessageBase* sp = other.GetObject(FilesForRel::kSPVersion)) {
                entry.SetObject(FilesForRel::kSPVersion, *sp);
            }
        }
        return entry;
    }

    QDUpdateCache& m_cache;
    EvEvent& m_log;
    long m_jobId;
};

}  // namespace

bool QDUpdateCache::CompareCacheFiles(std::vector<FilesForRel>* local,
                                      std::vector<FilesForRel>* remote,
                                      std::vector<FilesForRel>* send,
                                      std::vector<FilesForRel>* remove, bool skipRetain,
                                      std::vector<FilesForRel>* remoteOnly) {
    if (local == nullptr || remote == nullptr || send == nullptr || remove == nullptr ||
        remoteOnly == nullptr) {
        return true;
    }
    const long jobId = static_cast<long>(m_jobId);
    const bool details = m_event.GetDebugLevel() > 9;
    if (details) {
        m_event.DebugLvl(kFn, 1, jobId, "Local cache:");
        PrintFilesForRelVec(local);
        m_event.DebugLvl(kFn, 1, jobId, "Remote client update cache details:");
        PrintFilesForRelVec(remote);
    }
    CacheFilesComparison comparison(*this, m_event, jobId);
    for (const FilesForRel& release : *local) {
        comparison.CompareRelease(release, *remote, *send, *remove);
    }
    comparison.CollectRemoteOnly(*local, *remote, *remoteOnly);
    if (!skipRetain && !remove->empty() && CountFilesForRelVec(remove) > 0) {
        RetainFilesNeededForCache(remove, local);
    }
    if (details) {
        m_event.DebugLvl(kFn, 1, jobId, "Files to send to remote cache:");
        PrintFilesForRelVec(send);
        m_event.DebugLvl(kFn, 1, jobId, "Files to delete from remote cache:");
        PrintFilesForRelVec(remove);
    }
    return true;
}
