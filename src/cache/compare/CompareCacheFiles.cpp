// Comparing the per-release file lists of a central cache with those a remote cache reports:
// what to send, what to delete, and the remote's entries that the central lists do not have.
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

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

FilesForOS WholeEntry(int osId, const OSLists& lists) {
    FilesForOS entry;
    entry.SetInt(FilesForOS::kOsId, osId);
    entry.SetObjectList(FilesForOS::kSPFiles, lists.sp);
    entry.SetObjectList(FilesForOS::kLooseUpdateFiles, lists.loose);
    entry.SetObjectList(FilesForOS::kInstallerFiles, lists.installer);
    entry.SetObjectList(FilesForOS::kMediaFiles, lists.media);
    return entry;
}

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
    const char* fn = "CompareCacheFiles";
    const long jobId = static_cast<long>(m_jobId);
    const bool details = m_event.GetDebugLevel() > 9;
    if (details) {
        m_event.DebugLvl(fn, 1, jobId, "Local cache:");
        PrintFilesForRelVec(local);
        m_event.DebugLvl(fn, 1, jobId, "Remote client update cache details:");
        PrintFilesForRelVec(remote);
    }
    for (const FilesForRel& rel : *local) {
        const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
        m_event.DebugLvl(fn, 1, jobId, "Comparing for local release ID [%d]", relId);
        std::vector<FilesForOS> sendEntries;
        std::vector<FilesForOS> deleteEntries;
        const CNMessageBase* localSP = nullptr;
        std::string localFolder;
        int64_t localSPNumber = 0;
        if (IsSideBySideRelease(relId) && rel.isSet(FilesForRel::kSPFolderName)) {
            localSP = rel.GetObject(FilesForRel::kSPVersion);
            localFolder = rel.GetStringOr(FilesForRel::kSPFolderName);
            if (localSP != nullptr) {
                localSPNumber = localSP->GetIntOr(1, 0);
            }
            m_event.DebugLvl(fn, 1, jobId, "Found remote release ID [%d] with SP name [%s]", relId,
                             localFolder.c_str());
        }
        std::vector<FilesForOS> localOSes;
        rel.GetObjectList(FilesForRel::kFilesForOS, localOSes);
        for (const FilesForOS& os : localOSes) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            OSLists mine = ListsOf(os);
            std::vector<File> mineMedia;
            ConvertBinaryV11ListToFileList(mine.media, mineMedia);
            m_event.DebugLvl(fn, 1, jobId, "Comparing for local OS ID [%d]", osId);
            if (remote->empty()) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Remote file list is empty. Adding all local files of OS ID [%d] "
                                 "in send list",
                                 osId);
                sendEntries.push_back(WholeEntry(osId, mine));
                continue;
            }
            bool found = false;
            for (const FilesForRel& other : *remote) {
                const int otherId = static_cast<int>(other.GetIntOr(FilesForRel::kRelId, 0));
                if (otherId != relId) {
                    m_event.DebugLvl(fn, 10, jobId,
                                     "Remote OS Rel [%d] not match local OS Rel [%d], skippping",
                                     otherId, relId);
                    continue;
                }
                if (otherId > 15 && localSPNumber != 0 && !localFolder.empty()) {
                    if (!other.isSet(FilesForRel::kSPFolderName)) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Local cache release has SP name set but remote cahce "
                                         "release does not have SP name set");
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Remote Release does not have SP name set, skip and "
                                         "continue check for SP with exatct SP version and "
                                         "revision match");
                        continue;
                    }
                    const std::string otherFolder = other.GetStringOr(FilesForRel::kSPFolderName);
                    if (otherFolder != localFolder) {
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Local SP name [%s] does not match with remote SP name "
                                         "[%s]",
                                         localFolder.c_str(), otherFolder.c_str());
                        m_event.DebugLvl(fn, 1, jobId,
                                         "Skip and continue check for SP with exatct SP version "
                                         "and revision match");
                        continue;
                    }
                    m_event.DebugLvl(fn, 1, jobId, "Found remote release ID [%d] with SP name [%s]",
                                     otherId, otherFolder.c_str());
                    m_event.DebugLvl(fn, 1, jobId,
                                     "Local SP name [%s] match with remote SP name [%s]",
                                     localFolder.c_str(), otherFolder.c_str());
                }
                m_event.DebugLvl(fn, 1, jobId, "Found remote release ID [%d]", otherId);
                std::vector<FilesForOS> otherOSes;
                other.GetObjectList(FilesForRel::kFilesForOS, otherOSes);
                for (const FilesForOS& theirs : otherOSes) {
                    const int theirId = static_cast<int>(theirs.GetIntOr(FilesForOS::kOsId, 0));
                    if (theirId != osId) {
                        m_event.DebugLvl(fn, 10, jobId,
                                         "Remote OS ID [%d] not match local OS ID [%d], skippping",
                                         theirId, osId);
                        continue;
                    }
                    m_event.DebugLvl(fn, 1, jobId, "Found remote OS ID [%d]", theirId);
                    found = true;
                    OSLists their = ListsOf(theirs);
                    if (otherId < 16) {
                        OSLists toSend;
                        OSLists toDelete;
                        CompareFileCksums(&mine.sp, &their.sp, &toSend.sp, &toDelete.sp);
                        CompareFileCksums(&mine.loose, &their.loose, &toSend.loose,
                                          &toDelete.loose);
                        CompareFileCksums(&mine.installer, &their.installer, &toSend.installer,
                                          &toDelete.installer);
                        if (!toSend.sp.empty() || !toSend.loose.empty() ||
                            !toSend.installer.empty()) {
                            FilesForOS entry;
                            entry.SetInt(FilesForOS::kOsId, osId);
                            entry.SetObjectList(FilesForOS::kSPFiles, toSend.sp);
                            entry.SetObjectList(FilesForOS::kLooseUpdateFiles, toSend.loose);
                            entry.SetObjectList(FilesForOS::kInstallerFiles, toSend.installer);
                            sendEntries.push_back(std::move(entry));
                        }
                        if (!toDelete.sp.empty() || !toDelete.loose.empty() ||
                            !toDelete.installer.empty()) {
                            FilesForOS entry;
                            entry.SetInt(FilesForOS::kOsId, osId);
                            entry.SetObjectList(FilesForOS::kSPFiles, toDelete.sp);
                            entry.SetObjectList(FilesForOS::kLooseUpdateFiles, toDelete.loose);
                            entry.SetObjectList(FilesForOS::kInstallerFiles, toDelete.installer);
                            deleteEntries.push_back(std::move(entry));
                        }
                    } else {
                        std::vector<File> theirMedia;
                        ConvertBinaryV11ListToFileList(their.media, theirMedia);
                        std::vector<File> sendFiles;
                        std::vector<File> deleteFiles;
                        CompareFileCksums(&mineMedia, &theirMedia, &sendFiles, &deleteFiles);
                        if (!sendFiles.empty()) {
                            std::vector<BinaryV11> media;
                            ConvertFileListToBinaryV11List(sendFiles, media);
                            FilesForOS entry;
                            entry.SetInt(FilesForOS::kOsId, osId);
                            entry.SetObjectList(FilesForOS::kMediaFiles, media);
                            sendEntries.push_back(std::move(entry));
                        }
                        if (!deleteFiles.empty()) {
                            std::vector<BinaryV11> media;
                            ConvertFileListToBinaryV11List(deleteFiles, media);
                            FilesForOS entry;
                            entry.SetInt(FilesForOS::kOsId, osId);
                            entry.SetObjectList(FilesForOS::kMediaFiles, media);
                            deleteEntries.push_back(std::move(entry));
                        }
                    }
                }
            }
            if (!found) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Remote file list is empty for release [%d] and OS [%d]. Adding "
                                 "all local files in to-be-sent list",
                                 relId, osId);
                sendEntries.push_back(WholeEntry(osId, mine));
            }
        }
        const auto file = [&](std::vector<FilesForOS>& entries, std::vector<FilesForRel>* out,
                              const char* line) {
            if (entries.empty()) {
                return;
            }
            FilesForRel entry;
            entry.SetInt(FilesForRel::kRelId, relId);
            entry.SetObjectList(FilesForRel::kFilesForOS, entries);
            if (IsSideBySideRelease(relId) && !localFolder.empty()) {
                m_event.DebugLvl(fn, 1, jobId, line, localFolder.c_str(), relId);
                entry.SetString(FilesForRel::kSPFolderName, localFolder);
                if (localSP != nullptr) {
                    entry.SetObject(FilesForRel::kSPVersion, *localSP);
                }
            }
            out->push_back(std::move(entry));
        };
        file(sendEntries, send, "Adding sp folder name to send file list [%s] to release ID [%d].");
        file(deleteEntries, remove,
             "Adding sp folder name to delete file list [%s] to release ID [%d].");
    }
    for (const FilesForRel& other : *remote) {
        const int otherId = static_cast<int>(other.GetIntOr(FilesForRel::kRelId, 0));
        std::vector<FilesForOS> otherOSes;
        other.GetObjectList(FilesForRel::kFilesForOS, otherOSes);
        std::vector<FilesForOS> kept;
        for (const FilesForOS& theirs : otherOSes) {
            const int theirId = static_cast<int>(theirs.GetIntOr(FilesForOS::kOsId, 0));
            m_event.DebugLvl(fn, 1, jobId,
                             "Checking for the remote Relid [%d], remote OS ID [%d] in the local "
                             "OS list for the syncup",
                             otherId, theirId);
            bool found = false;
            for (const FilesForRel& rel : *local) {
                if (rel.GetIntOr(FilesForRel::kRelId, 0) != otherId) {
                    continue;
                }
                std::vector<FilesForOS> localOSes;
                rel.GetObjectList(FilesForRel::kFilesForOS, localOSes);
                for (const FilesForOS& os : localOSes) {
                    found = found || os.GetIntOr(FilesForOS::kOsId, 0) == theirId;
                }
            }
            if (found) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Found remote Relid [%d], remote Os id %d in the local OS list "
                                 "for the syncup.",
                                 otherId, theirId);
            } else {
                m_event.DebugLvl(fn, 1, jobId,
                                 "remote Relid [%d], remote Os id %d is not found in the local OS "
                                 "list for the syncup. Adding it in the delete file list",
                                 otherId, theirId);
                kept.push_back(theirs);
            }
        }
        if (kept.empty()) {
            continue;
        }
        FilesForRel entry;
        entry.SetInt(FilesForRel::kRelId, otherId);
        entry.SetObjectList(FilesForRel::kFilesForOS, kept);
        const std::string folder = other.GetStringOr(FilesForRel::kSPFolderName);
        if (!folder.empty()) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Adding sp folder name to delete file list [%s] to release ID [%d].",
                             folder.c_str(), otherId);
            entry.SetString(FilesForRel::kSPFolderName, folder);
            if (const CNMessageBase* sp = other.GetObject(FilesForRel::kSPVersion)) {
                entry.SetObject(FilesForRel::kSPVersion, *sp);
            }
        }
        remoteOnly->push_back(std::move(entry));
    }
    if (!skipRetain && !remove->empty() && CountFilesForRelVec(remove) > 0) {
        RetainFilesNeededForCache(remove, local);
    }
    if (details) {
        m_event.DebugLvl(fn, 1, jobId, "Files to send to remote cache:");
        PrintFilesForRelVec(send);
        m_event.DebugLvl(fn, 1, jobId, "Files to delete from remote cache:");
        PrintFilesForRelVec(remove);
    }
    return true;
}
