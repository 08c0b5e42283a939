// The retained files: media files that a cache's expected content still names are taken out of
// the list of files to delete from that cache.
#include <algorithm>
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"

using platform::base::IsSideBySideRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

// Frames the file lists in the log so that they stand out from the surrounding lines.
constexpr const char* kStars = "**********************************************";

// The feature-release folder of a release entry ("" when unset).
std::string FeatureFolder(const CNMessageBase& release) {
    return release.GetStringOr(FilesForRel::kSPFolderName);
}

// "[<F>/]Unix|Windows" for one OS entry.
std::string NamePrefix(const std::string& feature, int osId) {
    // Any id that IsUnix does not accept falls to "Windows". Feature "F" with a Unix id gives
    // "F/Unix"; an empty feature gives plain "Unix", without a leading slash.
    const std::string family = IsUnix(osId) ? "Unix" : "Windows";
    return feature.empty() ? family : feature + "/" + family;
}

// prefix + "/" + path with backslash separators throughout.
std::string CacheRelativeName(const std::string& prefix, const CNMessageBase& media) {
    // Prefix "F/Unix" and path "a/b.tar" give "F\Unix\a\b.tar". Both the needed names and the
    // deletion candidates are built here, so a difference in separators cannot hide a match;
    // letter case still counts.
    std::string name = prefix + "/" + media.GetStringOr(BinaryV11::kPath);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

}  // namespace

// Flattens the expected content into one list of comparable names, appending to whatever the list
// already holds. The content is only read. A name consists of feature folder, OS family and path;
// the release id is not part of it.
void QDUpdateCache::ToFileNamesRelativeToCachePath(std::vector<FilesForRel>* content,
                                                   std::list<std::string>* names) {
    const long job = static_cast<long>(m_jobId);
    if (content == nullptr || names == nullptr || content->empty()) {
        return;
    }
    for (const FilesForRel& release : *content) {
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        // Only side-by-side releases contribute names, matching the filter that
        // RetainFilesNeededForCache applies to the deletion list.
        if (!IsSideBySideRelease(releaseId)) {
            continue;
        }
        m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job, "Release ID : [%d]", releaseId);
        const std::string feature = FeatureFolder(release);
        if (!feature.empty()) {
            m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job,
                             "Feature Release folder name : [%s]", feature.c_str());
        }
        const std::vector<CNMessageBase>* osEntries =
            release.GetObjectList(FilesForRel::kFilesForOS);
        // An unset list and an empty one are treated alike: the release adds no names and the walk
        // goes on.
        if (osEntries == nullptr || osEntries->empty()) {
            m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job,
                             "No OS types present for release [%d]", releaseId);
            continue;
        }
        for (const CNMessageBase& os : *osEntries) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            const std::string prefix = NamePrefix(feature, osId);
            const std::vector<CNMessageBase>* media = os.GetObjectList(FilesForOS::kMediaFiles);
            if (media == nullptr || media->empty()) {
                m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job,
                                 "No media files present for OS [%d]", osId);
                continue;
            }
            m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job, "OS ID : [%d]", osId);
            for (const CNMessageBase& file : *media) {
                // Two OS entries of one family can yield the same name. Repeats are left in here
                // and collapse when the caller builds its set.
                names->push_back(CacheRelativeName(prefix, file));
                m_event.DebugLvl("ToFileNamesRelativeToCachePath", 10, job,
                                 "File name relative to cache path is : [%s]",
                                 names->back().c_str());
            }
        }
    }
}

// Takes out of the deletion list each media file that the expected content still names. It edits
// toDelete in place, leaves content unchanged and returns true on every path, so the result tells
// a caller nothing about whether files were retained.
bool QDUpdateCache::RetainFilesNeededForCache(std::vector<FilesForRel>* toDelete,
                                              std::vector<FilesForRel>* content) {
    const long job = static_cast<long>(m_jobId);
    m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                     "Checking if any files needed in cache are added for deletion");
    m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                     "Converting the file names to complete path relative to cache");
    std::list<std::string> neededList;
    // With null or empty content this adds nothing, so no file is found to be needed and the
    // deletion list stays as it is.
    ToFileNamesRelativeToCachePath(content, &neededList);
    // The list can be long, so it is walked only at debug level 10 or above, although its lines
    // are logged at levels 1 and 2.
    if (m_event.GetDebugLevel() > 9) {
        m_event.DebugLvl("RetainFilesNeededForCache", 2, job,
                         "List of files that should be present in remote cache");
        m_event.DebugLvl("RetainFilesNeededForCache", 2, job, "%s", kStars);
        for (const std::string& name : neededList) {
            m_event.DebugLvl("RetainFilesNeededForCache", 1, job, "FILE : [%s]", name.c_str());
        }
        m_event.DebugLvl("RetainFilesNeededForCache", 2, job, "%s", kStars);
    }
    // Tested only after the needed names have been gathered and logged, so that trace appears even
    // when there is nothing to delete.
    if (toDelete == nullptr) {
        return true;
    }
    // A set gives a quick lookup for each deletion candidate and removes repeated names; the list
    // keeps its content order for the log above.
    const std::set<std::string> needed(neededList.begin(), neededList.end());
    // Collects names across all releases for the closing summary; it plays no part in the
    // filtering.
    std::vector<std::string> retained;
    for (FilesForRel& release : *toDelete) {
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        // Entries of other releases stay in the deletion list untouched, since no needed names
        // were built for them.
        if (!IsSideBySideRelease(releaseId)) {
            continue;
        }
        m_event.DebugLvl("RetainFilesNeededForCache", 10, job, "Processing release id : [%d]",
                         releaseId);
        const std::string feature = FeatureFolder(release);
        if (!feature.empty()) {
            m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                             "Feature Release folder name is : [%s]", feature.c_str());
        }
        // The isSet test must come first: it stops the evaluation before an unset list would be
        // dereferenced. It also means that the mutable view below is taken only of a list that
        // exists and has entries.
        if (!release.isSet(FilesForRel::kFilesForOS) ||
            release.GetObjectList(FilesForRel::kFilesForOS)->empty()) {
            m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                             "No OS types present for release [%d]", releaseId);
            continue;
        }
        for (CNMessageBase& os : *release.MutableObjectList(FilesForRel::kFilesForOS)) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            // Same order as for the OS entries: set first, then empty, so the dereference is
            // reached only for a list that is set.
            if (!os.isSet(FilesForOS::kMediaFiles) ||
                os.GetObjectList(FilesForOS::kMediaFiles)->empty()) {
                m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                                 "No media files present for OS [%d]", osId);
                continue;
            }
            m_event.DebugLvl("RetainFilesNeededForCache", 10, job, "Processing OS ID: [%d]", osId);
            const std::string prefix = NamePrefix(feature, osId);
            std::vector<CNMessageBase>* media = os.MutableObjectList(FilesForOS::kMediaFiles);
            // Holds the files that remain due for deletion, in their original order. Building a
            // second list avoids erasing from the one being iterated.
            std::vector<CNMessageBase> stay;
            bool anyRetained = false;
            for (const CNMessageBase& file : *media) {
                const std::string name = CacheRelativeName(prefix, file);
                // If "F\Unix\a.tar" is needed and the Unix entry under feature "F" lists a.tar and
                // b.tar for deletion, a.tar goes to the retained names and b.tar stays.
                if (needed.count(name) == 0) {
                    m_event.DebugLvl("RetainFilesNeededForCache", 10, job,
                                     "File [%s] needs to be deleted", name.c_str());
                    stay.push_back(file);
                    continue;
                }
                m_event.DebugLvl("RetainFilesNeededForCache", 1, job,
                                 "Need to retain file [%s] in cache as per configuration, removing "
                                 "it from the list of files to be deleted",
                                 name.c_str());
                retained.push_back(name);
                anyRetained = true;
            }
            // The entry is rewritten only when something was taken out. If all its files are
            // retained, its media list becomes empty, but the OS entry and its release remain in
            // toDelete.
            if (anyRetained) {
                *media = std::move(stay);
            }
        }
    }
    // The summary repeats at level 1 what was logged file by file, and is left out when nothing
    // was retained.
    if (!retained.empty()) {
        m_event.DebugLvl("RetainFilesNeededForCache", 1, job,
                         "List of files that should be retained and not deleted from cache as per "
                         "configuration");
        m_event.DebugLvl("RetainFilesNeededForCache", 1, job, "%s", kStars);
        for (const std::string& name : retained) {
            m_event.DebugLvl("RetainFilesNeededForCache", 1, job, "FILE : [%s]", name.c_str());
        }
        m_event.DebugLvl("RetainFilesNeededForCache", 1, job, "%s", kStars);
    }
    return true;
}
