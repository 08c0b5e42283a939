// A remote cache's answers to the central server's checksum requests: the files it really holds,
// release by release and OS by OS, with their checksums. The folders come from the request and
// are outside input: the cache root must be this cache's configured root, feature-release folder
// names must have the form SP<n>_<t>_R<r>, and no folder reached through a link is walked.
#include <list>
#include <map>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cache/requests/RequestPaths.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsOlderRelease;
using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::CacheOpReq;
using UpdatePatches::File;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;

namespace {

// Measures what this cache really holds and puts the checksums into the reply, in two ways.
// CalculateCheckSumForCacheFiles looks only at the releases and OSes the request names;
// CalculateCheckSumForComplCacheFiles goes through three rows of the release table and the known
// OSes, and can also report leftover feature-release folders and the additional sync files. Both
// have the cache root accepted first, then narrow it to release and OS folder, testing each for
// content and links before files are read. Problems go into the reply's error text or the log, and
// both return true. A folder of measured size 0 counts as not held.
bool IsPresent(const std::string& folder) {
    uint64_t size = 0;
    return GetDirectorySize(folder.c_str(), size) && size > 0;
}

std::string RequestText(const CacheOpReq& request, int position) {
    const CNMessageBase* info = request.GetObject(CacheOpReq::kRemClientInfo);
    return info == nullptr ? std::string() : info->GetStringOr(position);
}

// The four lists CalculateFileCheckSumForOS fills for one OS. Callers go by Empty(), not by the
// result of the calculation, when they decide whether the OS is answered, so lists filled before a
// failure are still sent.
struct OSAnswer {
    std::vector<File> sp;
    std::vector<File> loose;
    std::vector<File> installer;
    std::vector<BinaryV11> media;

    bool Empty() const { return sp.empty() && loose.empty() && installer.empty() && media.empty(); }
    FilesForOS Entry(int osId) const {
        FilesForOS entry;
        entry.SetInt(FilesForOS::kOsId, osId);
        entry.SetObjectList(FilesForOS::kSPFiles, sp);
        entry.SetObjectList(FilesForOS::kLooseUpdateFiles, loose);
        entry.SetObjectList(FilesForOS::kInstallerFiles, installer);
        entry.SetObjectList(FilesForOS::kMediaFiles, media);
        return entry;
    }
};

constexpr const char* kComplFn = "CalculateCheckSumForComplCacheFiles";

// Whether an OS folder is present and below the cache root without links. Every Unix OS of a
// media release looks at the same Unix folder (and both Windows OSes at the same Windows folder):
// each folder is measured once per request, not once per OS.
class UsableFolders {
  public:
    // Keeps a reference to root, not a copy: the string must outlive this object and must not
    // change while it is used, or remembered answers would belong to another root.
    explicit UsableFolders(const std::string& root) : m_root(root) {}

    // Refusals are remembered as well as acceptances. For a media release the first Unix id
    // measures "<folder>/Unix" and every later Unix id gets that result from the map. Changes on
    // disk during the request are therefore not noticed.
    bool Usable(const std::string& osFolder) {
        const auto known = m_known.find(osFolder);
        if (known != m_known.end()) {
            return known->second;
        }
        const bool ok = IsPresent(osFolder) && upd::cache::IsBelowWithoutLinks(m_root, osFolder);
        m_known.emplace(osFolder, ok);
        return ok;
    }

  private:
    const std::string& m_root;
    // Keyed by the full folder path, so the same OS below two feature-release folders has two
    // entries.
    std::map<std::string, bool> m_known;
};

// The folder of release `relId` in the cache (media folder for side-by-side releases, updates
// folder for the others). False (logged) for an older release, and for a release the cache does
// not hold or reaches only through a link.
bool ReleaseFolder(EvEvent& log, long jobId, const std::string& root, int relId,
                   const std::string& relName, std::string& relFolder) {
    if (IsOlderRelease(relId)) {
        log.DebugLvl(kComplFn, 1, jobId,
                     "New update file syncing is not supported for release [%d]", relId);
        return false;
    }
    relFolder = root + "/" + (IsSideBySideRelease(relId) ? "QDMedia" : "QDUpdates") + "/" + relName;
    // An empty release name has to be caught here: the path would otherwise end at "/QDMedia/" or
    // "/QDUpdates/" and name the folder of all releases.
    if (relName.empty() || !IsPresent(relFolder) ||
        !upd::cache::IsBelowWithoutLinks(root, relFolder)) {
        log.DebugLvl(kComplFn, 1, jobId, "Cache does not contain updates for release [%s] in [%s]",
                     relName.c_str(), relFolder.c_str());
        return false;
    }
    return true;
}

// For the newest release, the folder of the entry's feature release below the release folder,
// when the entry names one (recorded in `folderNames`). False (logged) when the entry is left
// out: its name is refused (the reply says so, `refusedName` is set) or the cache does not hold
// the folder.
bool FeatureReleaseFolder(EvEvent& log, long jobId, const std::string& root,
                          const FilesForRel& entry, const std::string& relFolder,
                          const std::string& relName, std::string& folder,
                          std::vector<std::string>& folderNames, bool& refusedName,
                          CacheOpReq& reply) {
    log.DebugLvl(kComplFn, 2, jobId, "Processing HV release ID");
    // Without a name, or with an empty one, folder stays at the release folder and nothing is
    // added to folderNames.
    if (!entry.isSet(FilesForRel::kSPFolderName)) {
        return true;
    }
    const std::string name = entry.GetStringOr(FilesForRel::kSPFolderName);
    log.DebugLvl(kComplFn, 2, jobId, "SP folder name is set to [%s] in the request", name.c_str());
    if (name.empty()) {
        log.DebugLvl(kComplFn, 2, jobId, "SP folder name is empty");
        return true;
    }
    // The form is checked before the name is joined to a path, so text of another form takes no
    // part in a disk lookup.
    if (!upd::cache::IsFeatureReleaseFolderName(name)) {
        const std::string text = "Refusing the feature release folder name [" + name + "]";
        log.DebugLvl(kComplFn, 0, jobId, "%s", text.c_str());
        reply.SetString(CacheOpReq::kErrorStr, text);
        // Kept for the end of the request: with one name refused, folderNames is incomplete, and
        // the folder the requester meant could otherwise be reported as obsolete.
        refusedName = true;
        return false;
    }
    // Recorded before the folder is looked for. The list holds what was asked for, not what is
    // held: a folder that is asked for but skipped below, say because it is empty, is thus not
    // reported as obsolete.
    folderNames.push_back(name);
    folder = relFolder + "/" + name;
    log.DebugLvl(kComplFn, 2, jobId, "Cache path after appending SP folder name [%s]",
                 folder.c_str());
    if (!IsPresent(folder) || !upd::cache::IsBelowWithoutLinks(root, folder)) {
        log.DebugLvl(kComplFn, 1, jobId,
                     "Cache [%s] does not contain updates for release [%s] "
                     "in [%s]",
                     relFolder.c_str(), relName.c_str(), folder.c_str());
        return false;
    }
    return true;
}

// The checksums of every known OS's files below `folder`; OSes the cache does not hold are
// logged and left out. A list that cannot be computed is named in the reply's error.
std::vector<FilesForOS> ChecksumsOfOSes(QDUpdateCache& cache, EvEvent& log, long jobId, int relId,
                                        const std::string& relName, const std::string& folder,
                                        UsableFolders& folders, CacheOpReq& reply) {
    std::vector<FilesForOS> oses;
    // Goes through ids 1 to 34 except 2, 4 and 5, whatever OSes the request entry lists; an id for
    // which GetOSNameFromId has no name is passed over.
    for (int osId = 1; osId <= 34; ++osId) {
        if (osId == 2 || osId == 4 || osId == 5) {
            continue;
        }
        const char* osName = GetOSNameFromId(osId);
        if (osName == nullptr) {
            continue;
        }
        // Side-by-side releases keep one folder for Unix and one for Windows, the others one per
        // OS name. For the former several ids read the same folder, and only the id passed to the
        // calculation tells them apart.
        const std::string osFolder = IsSideBySideRelease(relId)
                                         ? folder + (IsUnix(osId) ? "/Unix" : "/Windows")
                                         : folder + "/" + osName;
        if (!folders.Usable(osFolder)) {
            log.DebugLvl(kComplFn, 1, jobId,
                         "Cache does not contain updates for release [%s] OS [%s] in "
                         "cache directory [%s]",
                         relName.c_str(), osName, osFolder.c_str());
            continue;
        }
        log.DebugLvl(kComplFn, 1, jobId,
                     "Computing file-checksum information for release [%s], os [%s], "
                     "cache directory [%s]",
                     relName.c_str(), osName, folder.c_str());
        OSAnswer lists;
        // A failure here does not end the loop or drop the OS. The reply names the release and OS
        // in its error, and lists filled before the failure are still sent if they hold anything.
        if (!cache.CalculateFileCheckSumForOS(osFolder, lists.sp, lists.loose, lists.installer,
                                              lists.media, relId, osId)) {
            const std::string text = "Could not get file-checksum list for release " + relName +
                                     " and OS name " + osName;
            log.DebugLvl(kComplFn, 1, jobId, "%s", text.c_str());
            reply.SetString(CacheOpReq::kErrorStr, text);
        }
        if (lists.Empty()) {
            log.DebugLvl(kComplFn, 1, jobId,
                         "Cache does not contain updates for release [%s]  OS [%s] at "
                         "path [%s]",
                         relName.c_str(), osName, folder.c_str());
        } else {
            oses.push_back(lists.Entry(osId));
        }
    }
    return oses;
}

// The answer's entry of a request entry: the release, its OSes' checksums, and the request's
// feature-release folder name and service pack when it carries them.
FilesForRel AnswerEntry(int relId, const std::vector<FilesForOS>& oses, const FilesForRel& entry) {
    FilesForRel out;
    out.SetInt(FilesForRel::kRelId, relId);
    out.SetObjectList(FilesForRel::kFilesForOS, oses);
    // The name goes back as it came, even when empty, so that several entries for one release can
    // be matched with those of the request.
    if (entry.isSet(FilesForRel::kSPFolderName)) {
        out.SetString(FilesForRel::kSPFolderName, entry.GetStringOr(FilesForRel::kSPFolderName));
    }
    if (const CNMessageBase* sp = entry.GetObject(FilesForRel::kSPVersion)) {
        out.SetObject(FilesForRel::kSPVersion, *sp);
    }
    return out;
}

// Names in the reply the feature-release folders of the newest release that the request did not
// ask for. Only folders of the feature-release form are ever reported: the release folder also
// holds the install media, which must never read as an obsolete feature release.
void ReportObsoleteFeatureReleases(EvEvent& log, long jobId, const std::string& root, int newest,
                                   const std::vector<std::string>& folderNames, CacheOpReq& reply) {
    const std::string newestFolder = root + "/QDMedia/" + GetRelNameFromId(newest);
    std::list<std::string> subFolders;
    std::vector<std::string> obsolete;
    if (upd::cache::IsBelowWithoutLinks(root, newestFolder) &&
        GetFolderList(newestFolder.c_str(), subFolders)) {
        // With folderNames holding SP20_1_R2 and subfolders SP19_1_R1, SP20_1_R2 and Unix, only
        // SP19_1_R1 is reported: the second is wanted and the third lacks the form.
        for (const std::string& sub : subFolders) {
            bool wanted = false;
            for (const std::string& name : folderNames) {
                wanted = wanted || name == sub;
            }
            // A link is passed over even when its name has the right form, so it is not proposed
            // for removal.
            if (wanted || !upd::cache::IsFeatureReleaseFolderName(sub) ||
                upd::cache::IsSymbolicLink(newestFolder + "/" + sub)) {
                continue;
            }
            log.DebugLvl(kComplFn, 2, jobId,
                         "Need to delete obsolete feature release directory [%s] from "
                         "remote cache",
                         sub.c_str());
            obsolete.push_back(sub);
        }
    }
    if (!obsolete.empty()) {
        reply.SetStringList(CacheOpReq::kObsoleteSPFolders, obsolete);
    }
}

// Adds to the reply the checksums of the additional sync folder the request names; a folder that
// is not accepted is refused in the reply's error.
void AddAdditionalSyncFiles(QDUpdateCache& cache, EvEvent& log, long jobId,
                            const CacheOpReq& request, CacheOpReq& reply) {
    std::string folder;
    std::string why;
    const std::string asked = RequestText(request, RemClientInfo::kAdditionalSyncFolder);
    if (!upd::cache::AcceptAdditionalSyncFolder(asked, folder, why)) {
        const std::string text = "Refusing the additional sync folder: " + why;
        log.DebugLvl(kComplFn, 0, jobId, "%s", text.c_str());
        reply.SetString(CacheOpReq::kErrorStr, text);
        return;
    }
    UpdatePatches::AdditionalSyncFilesList files;
    // When the checksums cannot be computed the field stays unset, so the reply holds no list that
    // would read as an empty folder.
    if (cache.CalculateCheckSumForAdditionalSyncFiles(folder, files)) {
        reply.SetObject(CacheOpReq::kAdditionalSyncFiles, files);
    }
}

}  // namespace

// Every outcome, a refusal included, returns true; the caller learns of it from the reply, whose
// release list is set on each path. Feature-release folder names are not used here: OS folders are
// looked for directly below the release folder.
bool QDUpdateCache::CalculateCheckSumForCacheFiles(CacheOpReq& request, CacheOpReq& reply) {
    const char* fn = "CalculateCheckSumForCacheFiles";
    const long jobId = static_cast<long>(m_jobId);
    std::vector<FilesForRel> requested;
    request.GetObjectList(CacheOpReq::kFilesForRel, requested);
    std::vector<FilesForRel> answer;
    // An empty request is answered with an empty list before the cache path is examined, so an
    // unacceptable path gives no error then.
    if (requested.empty()) {
        m_event.DebugLvl(fn, 1, jobId, "No Release-OS vector is empty. Nothing to do");
        reply.SetObjectList(CacheOpReq::kFilesForRel, answer);
        return true;
    }
    std::string asked = RequestText(request, RemClientInfo::kCachePath);
    UnixPath(asked);
    // The path may point below the root, so everything from the first "QDMedia" on is cut:
    // "/c/QDMedia/R" becomes "/c/". This has to come before AcceptCacheRoot, which judges the root
    // itself. A path that goes on with "QDUpdates" is not cut.
    if (const size_t media = asked.find("QDMedia"); media != std::string::npos) {
        asked.erase(media);
    }
    std::string root;
    std::string why;
    if (!upd::cache::AcceptCacheRoot(asked, root, why)) {
        const std::string text = "Refusing the cache request: " + why;
        m_event.DebugLvl(fn, 0, jobId, "%s", text.c_str());
        reply.SetString(CacheOpReq::kErrorStr, text);
        reply.SetObjectList(CacheOpReq::kFilesForRel, answer);
        return true;
    }
    for (const FilesForRel& rel : requested) {
        const int relId = static_cast<int>(rel.GetIntOr(FilesForRel::kRelId, 0));
        // A release that cannot be answered is skipped and the loop goes on, so the answer can be
        // shorter than the request. The id and the name are checked before the disk is touched.
        if (IsOlderRelease(relId)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "New update file syncing is not supported for release [%d]", relId);
            continue;
        }
        const std::string relName = GetRelNameFromId(relId);
        if (relName.empty()) {
            m_event.DebugLvl(fn, 1, jobId, "Release [%d] is not known to this cache", relId);
            continue;
        }
        const std::string relFolder =
            root + "/" + (IsSideBySideRelease(relId) ? "QDMedia" : "QDUpdates") + "/" + relName;
        if (!IsPresent(relFolder) || !upd::cache::IsBelowWithoutLinks(root, relFolder)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Cache does not contain updates for release [%s] in [%s]",
                             relName.c_str(), relFolder.c_str());
            continue;
        }
        std::vector<FilesForOS> oses;
        rel.GetObjectList(FilesForRel::kFilesForOS, oses);
        std::vector<FilesForOS> entries;
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            const char* osName = GetOSNameFromId(osId);
            // A missing OS id reads as 0 and is turned away here together with ids that have no
            // name.
            if (osId <= 0 || osName == nullptr) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Bad OS ID [%d] passed for in request for release [%s]", osId,
                                 relName.c_str());
                continue;
            }
            const std::string osFolder = IsSideBySideRelease(relId)
                                             ? relFolder + (IsUnix(osId) ? "/Unix" : "/Windows")
                                             : relFolder + "/" + osName;
            if (!IsPresent(osFolder) || !upd::cache::IsBelowWithoutLinks(root, osFolder)) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Cache does not contain updates for release [%s] OS [%s] in cache "
                                 "directory [%s]",
                                 relName.c_str(), osName, osFolder.c_str());
                continue;
            }
            m_event.DebugLvl(fn, 1, jobId,
                             "Computing file-checksum information for release [%s] os [%s] cache "
                             "directory [%s]",
                             relName.c_str(), osName, osFolder.c_str());
            OSAnswer lists;
            // As in ChecksumsOfOSes, a failure sets the error text, but the OS is still answered
            // when one of its lists holds a file.
            if (!CalculateFileCheckSumForOS(osFolder, lists.sp, lists.loose, lists.installer,
                                            lists.media, relId, osId)) {
                const std::string text = "Could not get file-checksum list for release " + relName +
                                         " and OS name " + osName;
                m_event.DebugLvl(fn, 1, jobId, "%s", text.c_str());
                reply.SetString(CacheOpReq::kErrorStr, text);
            }
            if (lists.Empty()) {
                m_event.DebugLvl(fn, 1, jobId,
                                 "Cache does not contain updates for release [%s] OS [%s]",
                                 relName.c_str(), osName);
            } else {
                entries.push_back(lists.Entry(osId));
            }
        }
        // A release with no OS to answer is left out altogether; the reply gets no empty entry for
        // it.
        if (!entries.empty()) {
            FilesForRel entry;
            entry.SetInt(FilesForRel::kRelId, relId);
            entry.SetObjectList(FilesForRel::kFilesForOS, entries);
            answer.push_back(std::move(entry));
        } else if (!IsSideBySideRelease(relId)) {
            m_event.DebugLvl(fn, 1, jobId,
                             "Cache does not contain media for any OS type of release [%s] in [%s] "
                             "directory",
                             relName.c_str(), relFolder.c_str());
        } else {
            m_event.DebugLvl(fn, 1, jobId,
                             "Cache does not contain updates for any OS type of release [%s] in "
                             "[%s] directory",
                             relName.c_str(), relFolder.c_str());
        }
    }
    reply.SetObjectList(CacheOpReq::kFilesForRel, answer);
    return true;
}

// A release is answered when it stands in the first three rows of the release table and the
// request has an entry for it; the OS lists of that entry are not consulted. Two entries for one
// release can give two answers. Every path returns true.
bool QDUpdateCache::CalculateCheckSumForComplCacheFiles(CacheOpReq& request, CacheOpReq& reply) {
    const long jobId = static_cast<long>(m_jobId);
    const int newest = GetRelIdFromIndex(0);
    std::vector<FilesForRel> answer;
    std::vector<std::string> folderNames;
    bool refusedName = false;
    std::string root;
    std::string why;
    // The path is passed on without cutting it at "QDMedia" as CalculateCheckSumForCacheFiles
    // does, so it must already be the root.
    if (!upd::cache::AcceptCacheRoot(RequestText(request, RemClientInfo::kCachePath), root, why)) {
        const std::string text = "Refusing the cache request: " + why;
        m_event.DebugLvl(kComplFn, 0, jobId, "%s", text.c_str());
        reply.SetString(CacheOpReq::kErrorStr, text);
        reply.SetObjectList(CacheOpReq::kFilesForRel, answer);
        return true;
    }
    std::vector<FilesForRel> requested;
    request.GetObjectList(CacheOpReq::kFilesForRel, requested);
    // Created after root has been accepted, since it refers to that string, and shared by all rows
    // and entries so that an OS folder is measured once in the whole request.
    UsableFolders folders(root);
    // The answer follows the rows of the table, not the order of the request. An entry for a
    // release outside rows 0 to 2 gets no answer and no log line.
    for (int row = 0; row < 3; ++row) {
        const int relId = GetRelIdFromIndex(row);
        const std::string relName = GetRelNameFromId(relId);
        std::string relFolder;
        if (!ReleaseFolder(m_event, jobId, root, relId, relName, relFolder)) {
            continue;
        }
        // Every request entry of the release, wherever it stands in the list.
        for (const FilesForRel& entry : requested) {
            if (entry.GetIntOr(FilesForRel::kRelId, 0) != relId) {
                continue;
            }
            m_event.DebugLvl(kComplFn, 1, jobId,
                             "Calculating checksum for release id [%d] at path [%s]", relId,
                             relFolder.c_str());
            // Starts again from the release folder for each entry, so a feature-release name from
            // one entry does not carry over to the next.
            std::string folder = relFolder;
            if (relId == newest &&
                !FeatureReleaseFolder(m_event, jobId, root, entry, relFolder, relName, folder,
                                      folderNames, refusedName, reply)) {
                continue;
            }
            const std::vector<FilesForOS> oses =
                ChecksumsOfOSes(*this, m_event, jobId, relId, relName, folder, folders, reply);
            if (oses.empty()) {
                m_event.DebugLvl(kComplFn, 1, jobId,
                                 "Cache does not contain updates for any OS type of release [%s] "
                                 "in [%s] directory",
                                 relName.c_str(), folder.c_str());
                continue;
            }
            answer.push_back(AnswerEntry(relId, oses, entry));
        }
    }
    reply.SetObjectList(CacheOpReq::kFilesForRel, answer);
    // Without this flag the reply ends with the checksums: neither obsolete folders nor additional
    // sync files are looked at, even if the request asks for additional media.
    if (request.GetIntOr(CacheOpReq::kCompleteCache, 0) == 0) {
        return true;
    }
    // At least one accepted name is needed: with folderNames empty, every feature-release folder
    // in the cache would count as not asked for and be reported as obsolete. A refused name stops
    // the report even when other names were accepted.
    if (!folderNames.empty() && !refusedName) {
        ReportObsoleteFeatureReleases(m_event, jobId, root, newest, folderNames, reply);
    }
    if (request.GetIntOr(CacheOpReq::kAdditionalMedia, 0) != 0) {
        AddAdditionalSyncFiles(*this, m_event, jobId, request, reply);
    }
    return true;
}
