// ComputeUnixSeedUpdates (see UnixSeedUpdates.h).
#include "src/packages/reduced/UnixSeedUpdates.h"

#include <list>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "src/cache/QDUpdateCache.h"
#include "src/packages/reduced/ReducedPackages.h"
#include "src/shared/cachelayout/CacheFolderLists.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace {

// Rebuilds a seed folder from the update cache: for the Unix OS folders and the binary sets in
// them, it computes the reduced update files of two fixed packages and copies them below the seed
// folder. The result is a text, empty when nothing failed and starting with "INFO:" at the first
// failure, which ends the run. The old seed is deleted once before the loops, so a failure part
// way leaves the copies made up to then. Names that become part of a target path are checked
// before use.
constexpr const char* kTag = "ComputeUnixSeedUpdates";
// Handed by value to ComputeReducedUpdate, so work on one binary set cannot alter the ids used for
// the next.
const std::vector<uint32_t> kSeedPackages{1002, 1003};

// A name used as one folder of a copy or delete target: not empty, not "." or "..", no separator.
bool IsSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// A file entry below the media root: relative, without a ".." component.
bool IsConfinedRelative(const std::string& entry) {
    if (entry.empty() || entry[0] == '/' || entry[0] == '\\') {
        return false;
    }
    size_t start = 0;
    // The bound is inclusive so that an empty last component, as in "a/", is handled as well;
    // comparing at position size() is allowed. After the last component `start` becomes size() + 1
    // and the loop ends.
    while (start <= entry.size()) {
        size_t end = entry.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = entry.size();
        }
        // Whole components are compared: "a/../b" is refused at its second component, while
        // "a..b/c" passes.
        if (entry.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string ComputeUnixSeedUpdates(std::string cacheRoot, std::string seedFolder, int osId) {
    std::string status;
    EnsureOSTypesInfo();
    // The thread's log: this library's own when the caller has none.
    EvDebugFileInstance logFile;
    // Declared after logFile and therefore destroyed before it, so the pointer set below does not
    // outlive the object it refers to.
    ThLvlEvDebugFileInstance threadLog;
    EvDebug log;
    if (!ThLvlEvDebugFileInstance::IsThreadInitialized()) {
        if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0) {
            return "INFO:Failed to initialize EvDebug object";
        }
        threadLog.Set(&logFile);
    }

    log.DebugLvl(kTag, 1, "Deleting existing Seed Packages Directory %s", seedFolder.c_str());
    DeleteDir(seedFolder);

    std::list<std::string> osFolders;
    if (osId != 0) {
        const char* name = GetOSNameFromId(osId);
        // An id without a name is no error: the status returned is empty, but the old seed has
        // already been deleted.
        if (name == nullptr || *name == '\0') {
            log.DebugLvl(kTag, 1, "No OS folder name for OSId %d, nothing to seed", osId);
            return status;
        }
        osFolders.push_back(name);
    } else {
        // Id 0 asks for the whole cache: the folders of the cache root are taken, and the loop
        // below passes over those whose name is not a Unix OS.
        GetFolderList(cacheRoot.c_str(), osFolders);
    }

    for (const std::string& osFolder : osFolders) {
        const int folderOsId = GetOSIdFromName(osFolder);
        if (!IsUnix(folderOsId) || !IsSingleComponent(osFolder)) {
            continue;
        }
        const std::string location = cacheRoot + "/" + osFolder;
        log.DebugLvl(kTag, 10, "Update cache location: %s", location.c_str());
        QDUpdateCache cache(0, false);
        std::vector<UpdatePatches::BinarySet> binarySets;
        if (!cache.getBsNameListFromCache(location, folderOsId, &binarySets)) {
            log.DebugLvl(kTag, 0, "Failed to get binary set names for OS name %s, OSId %d",
                         osFolder.c_str(), folderOsId);
            return "INFO:Failed to compute Binaryset Name.";
        }
        log.DebugLvl(kTag, 1, "Calculating seed updates for OS name %s, OSId %d", osFolder.c_str(),
                     folderOsId);
        for (const UpdatePatches::BinarySet& set : binarySets) {
            const std::string bsName = set.GetStringOr(UpdatePatches::BinarySet::kName);
            const int bsId = static_cast<int>(set.GetIntOr(UpdatePatches::BinarySet::kId, 0));
            log.DebugLvl(kTag, 10, "Calculating seed updates for binarySet %s, bsId %d",
                         bsName.c_str(), bsId);
            if (!IsSingleComponent(bsName)) {
                // The name becomes a folder of the seed: one that climbs out or nests is refused.
                log.DebugLvl(kTag, 0, "Binary set name [%s] is not a single folder name",
                             bsName.c_str());
                return "INFO:Failed to compute Binaryset Name.";
            }
            // Declared inside the loop so that each binary set starts with an empty list and its
            // files do not end up in another set's target.
            std::string mediaRoot;
            std::list<std::string> files;
            std::list<std::string> unusedFolders;
            uint64_t size = 0;
            std::string error;
            if (!ComputeReducedUpdate(false, location, folderOsId, kSeedPackages, mediaRoot, files,
                                      unusedFolders, size, error, bsId)) {
                log.DebugLvl(kTag, 0, "ComputeReducedUpdate returned error for binarySety [%s]",
                             bsName.c_str());
                return "INFO:" + error;
            }
            // A binary set without files is passed over before the target path is built, so
            // nothing is copied for it.
            if (files.empty()) {
                continue;
            }
            // The seed folder was emptied once above; a binary set that several OS folders
            // share keeps the copies of each of them.
            const std::string target =
                seedFolder + "/" + bsName + "/" + "Updates" + "/" + osFolder + "/";
            // Entries are relative to the media root and keep that relative path in the seed. With
            // seed "/seed", set "BS" and OS "Linux", "U1/a.bin" is copied to
            // "/seed/BS/Updates/Linux/U1/a.bin".
            const std::string source = mediaRoot + "/";
            log.DebugLvl(kTag, 10, "Files will be copied from: %s", source.c_str());
            log.DebugLvl(kTag, 10, "Files will be copied to: %s", target.c_str());
            for (const std::string& file : files) {
                // The path test comes first, so an entry that could leave the media root or the
                // target is never passed to the copy. A refused entry and a failed copy end the
                // run with the same text.
                if (!IsConfinedRelative(file) ||
                    nPatchDownload::CPatchInstallCommon::CopySingleFile(source + file,
                                                                        target + file) != 0) {
                    log.DebugLvl(kTag, 0, "Failed to copy [%s] to [%s]", (source + file).c_str(),
                                 (target + file).c_str());
                    return "INFO:Failure from copyDirectory";
                }
            }
        }
    }
    return status;
}
