// Feature releases (service packs) of the QDUpdates tree of releases 15 and above, checked against
// their manifests, and the manifest reader.
//
// A feature release counts as valid only when every update its manifest names is present in its
// folder (as UpdateINI/<name>.ini or as the folder Updates/<name>); one without a readable manifest
// cannot be confirmed and is marked not valid. The closing log line claims success only when every
// feature release found was confirmed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/base/PosixIo.h"
#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"

using platform::base::IsOlderRelease;

namespace {

// Finds the highest service pack of each needed OS in the newer releases and records in the
// listing its version and whether its updates are all there. CheckServicePackIntegrity walks the
// release and OS folders and passes each service pack folder to ManifestComplete, which collects
// names through GrabManifest and looks for them on disk. The verdict goes into m_spValid and the
// closing log lines, not into the return value. The need lists in the listing must be filled
// beforehand, since they decide which OS entries are handled.
constexpr size_t kLongestPath = 1023;

// An empty list matches no id, so a release without needed ids has OS ids 1 to 4 skipped, while id
// 5 is still examined.
bool Needed(const std::vector<int32_t>& needed, int osId) {
    for (int32_t id : needed) {
        if (id == osId) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Adds the names to the map without clearing it, so calls for several files build one union in
// which a repeated name appears once. Null arguments or a file that cannot be opened leave the map
// unchanged.
void QDUpdateCache::GrabManifest(const char* folder, const char* fileName,
                                 std::map<std::string, uint32_t>& manifest) {
    if (folder == nullptr || fileName == nullptr) {
        return;
    }
    const std::string path = std::string(folder) + "/" + fileName;
    platform::base::FileHolder file = platform::base::OpenFile(path.c_str(), "r");
    if (!file) {
        m_event.DebugLvl("[GrabManifest]", 0, static_cast<long>(m_jobId),
                         "Could not open file [%s] with errno [%d]", path.c_str(), errno);
        return;
    }
    char buffer[256];
    // In servicepack.ini the first two lines are a header and not update names. A file that ends
    // within them adds nothing.
    if (std::strstr(fileName, "servicepack.ini") != nullptr) {
        for (int header = 0; header < 2; ++header) {
            if (std::fgets(buffer, sizeof buffer, file.get()) == nullptr) {
                return;
            }
        }
    }
    while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
        // The text is cut at the line feed first and then at the carriage return, so "U1\r\n"
        // becomes "U1". If neither is present, strcspn gives the length of the text and the cut
        // changes nothing, as on a last line without a line end.
        buffer[std::strcspn(buffer, "\n")] = '\0';
        buffer[std::strcspn(buffer, "\r")] = '\0';
        manifest[buffer] = 0;
    }
}

// Gives the part before the first underscore: "a_b_c" yields "a". Without an underscore find
// returns npos, and substr then yields the whole name.
std::string QDUpdateCache::GetOSPrefix(const std::string& updateName) {
    return updateName.substr(0, updateName.find('_'));
}

// Whether the feature release in `spFolder` holds every update its manifest names; each name found
// gets the counter 1.
static bool ManifestComplete(QDUpdateCache& cache, EvEvent& log, long jobId,
                             const std::string& spFolder) {
    static const char* const kFunction = "[CheckServicePackIntegrity]";
    std::map<std::string, uint32_t> manifest;
    bool haveManifest = false;
    // Both manifests are read if present, and an update named in either of them must be there.
    for (const char* name : {"servicepack.ini", "Config/Updates.txt"}) {
        if (isFilePresent((spFolder + "/" + name).c_str())) {
            cache.GrabManifest(spFolder.c_str(), name, manifest);
            haveManifest = true;
        }
    }
    if (!haveManifest) {
        log.DebugLvl(kFunction, 1, jobId, "No manifest found for Feature Release [%s]",
                     spFolder.c_str());
        return false;
    }
    bool complete = true;
    for (auto& [name, counter] : manifest) {
        // A blank line in a manifest is stored as an empty name, which stands for no update.
        if (name.empty()) {
            continue;
        }
        // A name with a slash or backslash, or one that is just dots, could lead the paths below
        // out of their folders. Such a name, for example "../U1", is not looked up and counts as
        // missing.
        const bool safe =
            name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
        if (safe && (isFilePresent((spFolder + "/UpdateINI/" + name + ".ini").c_str()) ||
                     IsADirectory((spFolder + "/Updates/" + name).c_str()))) {
            counter = 1;
            continue;
        }
        log.DebugLvl(kFunction, 1, jobId, "Update [%s] of Feature Release [%s] is missing",
                     name.c_str(), spFolder.c_str());
        // The loop goes on after a missing update, so that each one gets its own log line.
        complete = false;
    }
    return complete;
}

// The result is true whatever was found, so callers must read m_spValid to learn the outcome. A
// null cachePath is treated as an empty one.
bool QDUpdateCache::CheckServicePackIntegrity(const char* cachePath, UpdatesAtCache& listing) {
    static const char* const kFunction = "[CheckServicePackIntegrity]";
    const long jobId = static_cast<long>(m_jobId);
    std::string base = std::string(cachePath != nullptr ? cachePath : "") + "/QDUpdates";
    bool found = false;
    bool allComplete = true;
    // With a longer base path the walk is skipped, and the log ends with the lines for no feature
    // releases.
    if (base.size() <= kLongestPath) {
        UnixPath(base);
        for (int i = 0; i < kReleaseCount; ++i) {
            const int releaseId = GetRelIdFromIndex(i);
            if (IsOlderRelease(releaseId)) {
                continue;
            }
            const std::string releaseFolder = base + "/" + GetNameFromIndex(i);
            // The cap keeps the index l below within the kOSTypeCount entries of a release.
            const int osCount = std::min(GetNumOSForRelease(releaseId), kOSTypeCount);
            if (!IsADirectory(releaseFolder.c_str())) {
                continue;
            }
            UpdatesForVersion& release = listing.m_updatesForVersion[i];
            // Ids 1 to 4 have a folder and a service pack of their own and are checked only if
            // needed. Id 5 is looked at regardless, because its folder supplies the result for the
            // entries from 6 up.
            for (int k = 1; k <= 5; ++k) {
                if (k <= 4 && !Needed(release.m_needOSIds, k)) {
                    m_event.DebugLvl(kFunction, 10, jobId,
                                     "RelId %d, OSId %d is not in the need os list", releaseId, k);
                    continue;
                }
                // Set before the folder tests, so the entry carries its id even when no folder or
                // service pack is found.
                release.m_updatesForOS[k].m_osId = k;
                const char* osName = GetOSNameFromId(k);
                const std::string osFolder =
                    releaseFolder + "/" + (osName != nullptr ? osName : "");
                // osName may be null, which is why the path above puts an empty string in its
                // place: building a std::string from a null pointer is undefined.
                if (osName == nullptr || !IsADirectory(osFolder.c_str())) {
                    continue;
                }
                _SPVersion sp(0);
                GetHighestSP(sp, (osFolder + "/ServicePacks").c_str());
                // sp starts at 0, so a major number that is still not positive means no service
                // pack was found.
                if (sp.getMajorNum() <= 0) {
                    m_event.DebugLvl(kFunction, 10, jobId,
                                     "There is no Feature Release for RelId %d, OSId %d.",
                                     releaseId, k);
                    continue;
                }
                found = true;
                const bool valid = ManifestComplete(
                    *this, m_event, jobId, osFolder + "/ServicePacks/SP" + sp.ToStr(false));
                // valid is worked out before this line, so a failure in one service pack does not
                // keep the later ones from being checked.
                allComplete = allComplete && valid;
                if (k <= 4) {
                    release.m_updatesForOS[k].m_spVersion = sp;
                    release.m_updatesForOS[k].m_spValid = valid;
                    continue;
                }
                // Copies the one result of id 5 to the needed entries: with osCount 8 these are 6
                // and 7, and with 6 or less there are none.
                for (int l = 6; l < osCount; ++l) {
                    if (!Needed(release.m_needOSIds, l)) {
                        m_event.DebugLvl(kFunction, 10, jobId,
                                         "RelId %d, OSId %d is not in the need os list", releaseId,
                                         l);
                        continue;
                    }
                    release.m_updatesForOS[l].m_spVersion = sp;
                    release.m_updatesForOS[l].m_spValid = valid;
                }
            }
        }
    }
    // Tested before allComplete, which starts as true and would otherwise report success when
    // nothing was checked.
    if (!found) {
        m_event.DebugLvl(kFunction, 1, jobId, "No feature releases to check");
        m_event.DebugLvl(kFunction, 1, jobId, "No feature releases found for integrity check");
    } else if (allComplete) {
        m_event.DebugLvl(kFunction, 1, jobId, "No missing updates found in SP");
        m_event.DebugLvl(kFunction, 1, jobId, "SP integrity check successful");
    } else {
        m_event.DebugLvl(kFunction, 1, jobId, "Missing updates found in SP");
        m_event.DebugLvl(kFunction, 1, jobId, "SP integrity check failed");
    }
    return true;
}
