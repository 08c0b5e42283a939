// What a destination cache lacks of the source's install-media package folders: folders to copy
// whole, loose files of the family folders to copy one by one, their size, and the folders the
// destination no longer needs.
#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/files/FileHelpers.h"

namespace {

using UpdatePatches::PackageInfo;
using UpdatePatches::PackagesAtCache;
using UpdatePatches::PackagesForOS;

// Takes its argument by value because UnixPath works in place, so the caller keeps its own
// spelling. Names are brought to this form before they are compared or joined to a path on disk.
std::string Slashes(std::string text) {
    UnixPath(text);
    return text;
}

std::string Backslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The vector starts out empty and the result of GetObjectList is not looked at, so callers work
// from whatever families were delivered and are not told about a failed read.
std::vector<PackagesForOS> Families(const PackagesAtCache& listing) {
    std::vector<PackagesForOS> families;
    listing.GetObjectList(PackagesAtCache::kPackagesForOS, families);
    return families;
}

std::vector<PackageInfo> Packages(const PackagesForOS& family) {
    std::vector<PackageInfo> packages;
    family.GetObjectList(PackagesForOS::kPackages, packages);
    return packages;
}

// The build time of the named folder of that family in the listing; false when the listing has
// no such folder (which is not the same as a folder without a build time).
bool FindBuildTime(const PackagesAtCache& listing, const std::string& name, int family,
                   int64_t& time) {
    // Cleared before the search, so a false return leaves 0 in time and not a value from an
    // earlier lookup.
    time = 0;
    // Both names are compared in slash form, so "Windows\A" matches "Windows/A". Upper and lower
    // case still count as different.
    const std::string wanted = Slashes(name);
    for (const PackagesForOS& forOS : Families(listing)) {
        // A family entry without an OS type reads as -1 and is therefore passed over for the
        // family numbers 1 and 2.
        if (forOS.GetIntOr(PackagesForOS::kOsType, -1) != family) {
            continue;
        }
        for (const PackageInfo& p : Packages(forOS)) {
            std::string folder;
            if (!p.GetString(PackageInfo::kName, folder)) {
                continue;
            }
            if (Slashes(folder) == wanted) {
                // The first folder with that name decides. One without a build time gives true
                // with time 0, which is how callers tell it from a folder that is not listed.
                time = p.GetIntOr(PackageInfo::kBuildTime, 0);
                return true;
            }
        }
    }
    return false;
}

// Compares the whole name without regard to case. ComputeMissingFolders lists the files of these
// roots one by one, while a folder below them, such as "Windows/Win32/x", is treated as a package
// to copy whole.
bool IsLooseRoot(const std::string& name) {
    const std::string lower = ToLowerCase(name.c_str());
    return lower == "windows" || lower == "windows/win32" || lower == "windows/winx64" ||
           lower == "unix";
}

// Builds one family of the reduced listing. Each wanted name becomes an entry for the nearest
// folder, itself or a parent, that has a build time in the source. Two wanted names can end at the
// same parent and give two entries; for folders that are copied whole, ComputeMissingFolders drops
// the second through checkForTheParent.
PackagesForOS ReducedFamily(QDUpdateCache& cache, EvEvent& log, long jobId,
                            const PackagesAtCache& source, const std::vector<std::string>& names,
                            int family) {
    PackagesForOS forOS;
    forOS.SetInt(PackagesForOS::kOsType, family);
    std::vector<PackageInfo> list;
    for (const std::string& wanted : names) {
        const std::string name = Backslashes(wanted);
        // GetTimeStampOfFolder both reads and changes this string. If neither the folder nor a
        // parent has a build time, it keeps the wanted name and time stays 0.
        std::string found = name;
        int64_t time = 0;
        // The lookup has to be the left operand, since it may move found up to a parent. The
        // message is written only when that happened, as more than the wanted folder may then be
        // copied.
        if (cache.GetTimeStampOfFolder(found, source, time, family) && Backslashes(found) != name) {
            log.DebugLvl("ComputeMissingRedFolders", 1, jobId,
                         "TimeStamp file is not present at %s. Entire %s will be copied if needed.",
                         name.c_str(), found.c_str());
        }
        PackageInfo info;
        info.SetString(PackageInfo::kName, Backslashes(found));
        // A time of 0 still works in the later comparison: a destination that holds the folder
        // passes with any time from 0 up, and one that does not hold it gets the folder as
        // missing.
        info.SetInt(PackageInfo::kBuildTime, time);
        list.push_back(info);
    }
    forOS.SetObjectList(PackagesForOS::kPackages, list);
    return forOS;
}

}  // namespace

// Families without packages do not count as content, so a listing with two empty families is still
// empty.
bool QDUpdateCache::IsPackageCacheEmpty(UpdatePatches::PackagesAtCache listing) {
    for (const PackagesForOS& family : Families(listing)) {
        if (!Packages(family).empty()) {
            return false;
        }
    }
    return true;
}

bool QDUpdateCache::checkForTheParent(std::vector<std::string>& folders, std::string path) {
    // A parent is a whole leading run of path components: "A" is a parent of "A" and "A/x",
    // never of "BA/x" or "AB".
    for (const std::string& folder : folders) {
        // An empty entry would pass as the parent of any path that starts with "/", because its
        // zero characters match and the next character is the separator.
        if (folder.empty()) {
            continue;
        }
        // The size test comes first so that the character after the prefix exists. For the folder
        // "A", position 1 of "A/x" is "/" and matches, while position 1 of "AB" is "B" and does
        // not.
        if (path == folder ||
            (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Lists the files directly inside path. The disk location is used for reading only; the names put
// in files start with prefix, so they stay relative to the media folder. After a false return,
// files and total may already hold part of the folder.
bool QDUpdateCache::computeLooseFiles(const char* path, const char* prefix,
                                      std::vector<std::string>& files, uint64_t& total) {
    if (path == nullptr || prefix == nullptr) {
        return false;
    }
    struct stat info {};
    if (QDInstallCommonUtils::QDInstallmystat(path, &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        total += static_cast<uint64_t>(info.st_size);
        return true;
    }
    CZuDirectory directory;
    if (directory.Open(path).IsError()) {
        return false;
    }
    SZuDirEntry entry;
    bool end = false;
    for (;;) {
        if (directory.GetEntry(entry, end).IsError()) {
            return false;
        }
        // The end of the directory is reported through the flag and not as an error, so this is
        // the one successful way out of the loop.
        if (end) {
            return true;
        }
        // Leaves out "." and ".." together with hidden files, so none of them is listed or
        // counted.
        if (entry.name.empty() || entry.name[0] == '.') {
            continue;
        }
        const std::string full = std::string(path) + "/" + entry.name;
        struct stat entryInfo {};
        if (QDInstallCommonUtils::QDInstallmystat(full.c_str(), &entryInfo) != 0) {
            return false;
        }
        // Subfolders are not entered, so the total covers just the files at this level.
        if (S_ISDIR(entryInfo.st_mode)) {
            continue;
        }
        total += static_cast<uint64_t>(entryInfo.st_size);
        files.push_back(std::string(prefix) + "/" + entry.name);
    }
}

// Drops the found flag: a folder that is not listed and one listed without a build time both leave
// time at 0.
void QDUpdateCache::GetTimeStampOfFolder(UpdatePatches::PackageInfo folder,
                                         UpdatePatches::PackagesAtCache listing, int64_t& time,
                                         int family) {
    FindBuildTime(listing, folder.GetStringOr(PackageInfo::kName), family, time);
}

// Walks up from the folder until a name has a build time: "Windows\A\B", then "Windows\A", then
// "Windows". On success folder holds the name that matched, in backslash form; on failure it is
// unchanged and time is 0.
bool QDUpdateCache::GetTimeStampOfFolder(std::string& folder,
                                         const UpdatePatches::PackagesAtCache& listing,
                                         int64_t& time, int family) {
    time = 0;
    std::string name = folder;
    while (!name.empty()) {
        int64_t found = 0;
        FindBuildTime(listing, name, family, found);
        // Tests the time and not the result of FindBuildTime, so a folder listed without a build
        // time is passed over and the search goes on with its parent.
        if (found != 0) {
            time = found;
            if (Backslashes(folder) != Backslashes(name)) {
                folder = Backslashes(name);
            } else {
                folder = Backslashes(folder);
            }
            return true;
        }
        const size_t cut = name.find_last_of("/\\");
        // Accepts either separator. A name without one becomes empty, which ends the loop.
        name = cut == std::string::npos ? std::string() : name.substr(0, cut);
    }
    return false;
}

// Appends to missingFolders and looseFiles and adds to total without clearing them, so the caller
// sets their starting values. It returns false only when the files of a loose root cannot be
// listed, and the outputs may be partly filled by then.
bool QDUpdateCache::ComputeMissingFolders(UpdatePatches::PackagesAtCache source,
                                          UpdatePatches::PackagesAtCache destination,
                                          std::vector<std::string>& missingFolders,
                                          std::vector<std::string>& looseFiles,
                                          std::string mediaFolder, uint64_t& total) {
    const long jobId = static_cast<long>(m_jobId);
    if (IsPackageCacheEmpty(source)) {
        return true;
    }
    const bool destinationEmpty = IsPackageCacheEmpty(destination);
    for (const PackagesForOS& family : Families(source)) {
        const int familyId = static_cast<int>(family.GetIntOr(PackagesForOS::kOsType, 0));
        for (const PackageInfo& package : Packages(family)) {
            const std::string name = package.GetStringOr(PackageInfo::kName);
            const int64_t sourceTime = package.GetIntOr(PackageInfo::kBuildTime, 0);
            int64_t destinationTime = 0;
            // A folder the destination does not hold is missing whatever its build time.
            const bool held = FindBuildTime(destination, name, familyId, destinationTime);
            // An equal build time counts as up to date: with source time 100, a destination at 100
            // or 120 is skipped and one at 99 is missing.
            if (!destinationEmpty && held && destinationTime >= sourceTime) {
                continue;
            }
            // A reduced listing names its folders with backslashes; on disk they are "/".
            const std::string full = mediaFolder + "/" + Slashes(name);
            if (IsLooseRoot(name)) {
                // Counted apart from total, so a listing that breaks off halfway adds no partial
                // size to it.
                uint64_t count = 0;
                if (!computeLooseFiles(full.c_str(), name.c_str(), looseFiles, count)) {
                    m_event.DebugLvl("ComputeMissingFolders", 0, jobId,
                                     "Failed to list the files of [%s]", full.c_str());
                    return false;
                }
                total += count;
                continue;
            }
            // Looks only at folders already added, so a child is dropped when its parent came
            // earlier in the source listing. Its size is then not added again, as the parent's
            // size covers it.
            if (checkForTheParent(missingFolders, name)) {
                m_event.DebugLvl("ComputeMissingFolders", 10, jobId,
                                 "Parent for the path %s already exists in the missingfolders "
                                 "list.",
                                 name.c_str());
                continue;
            }
            uint64_t size = 0;
            // A size that cannot be read, or is 0, leaves total alone but the folder is still
            // added, so total can be lower than what is really copied.
            if (GetDirectorySize(full.c_str(), size) && size > 0) {
                total += size;
            }
            missingFolders.push_back(name);
        }
    }
    return true;
}

// Narrows the source to the wanted folders and the folders of the wanted files, then lets
// ComputeMissingFolders compare that reduced listing with the destination.
bool QDUpdateCache::ComputeMissingRedFolders(UpdatePatches::PackagesAtCache source,
                                             UpdatePatches::PackagesAtCache destination,
                                             std::vector<std::string> wantedFolders,
                                             std::vector<std::string> wantedFiles,
                                             std::vector<std::string>& missingFolders,
                                             std::vector<std::string>& looseFiles,
                                             std::string mediaFolder, uint64_t& total) {
    const long jobId = static_cast<long>(m_jobId);
    std::vector<std::string> windows;
    std::vector<std::string> unix;
    // The family is chosen by the text "Windows" anywhere in the path, with that exact case; all
    // other paths go to the second list.
    for (const std::string& folder : wantedFolders) {
        (folder.find("Windows") != std::string::npos ? windows : unix).push_back(folder);
    }
    for (const std::string& file : wantedFiles) {
        std::string name = file;
        const std::string full = mediaFolder + "/" + file;
        struct stat info {};
        // A wanted file that is really a directory on disk keeps its full name. Anything else,
        // including a path that does not exist, is cut to its folder: "Windows/A/f.cab" becomes
        // "Windows/A".
        if (!(QDInstallCommonUtils::QDInstallmystat(full.c_str(), &info) == 0 &&
              S_ISDIR(info.st_mode))) {
            const size_t cut = name.find_last_of("/\\");
            if (cut != std::string::npos) {
                name = name.substr(0, cut);
            }
        }
        name = Backslashes(name);
        std::vector<std::string>& list = file.find("Windows") != std::string::npos ? windows : unix;
        // Several wanted files of one folder add that folder once.
        if (std::find(list.begin(), list.end(), name) == list.end()) {
            list.push_back(name);
        }
    }
    UpdatePatches::PackagesAtCache reduced;
    // The numbers 1 and 2 have to agree with the OS types in both listings, because FindBuildTime
    // compares them. With other numbers no build time would be found and every wanted folder would
    // count as missing.
    reduced.SetObjectList(
        UpdatePatches::PackagesAtCache::kPackagesForOS,
        std::vector<PackagesForOS>{ReducedFamily(*this, m_event, jobId, source, windows, 1),
                                   ReducedFamily(*this, m_event, jobId, source, unix, 2)});
    if (!ComputeMissingFolders(reduced, destination, missingFolders, looseFiles, mediaFolder,
                               total)) {
        m_event.DebugLvl("ComputeMissingRedFolders", 1, jobId,
                         "Failed to compute the reduced missing files and folders");
        return false;
    }
    return true;
}

// A package is extra when its name occurs in none of the wanted paths, so "Unix/A" is kept by the
// wanted file "Unix/A/f". If both wanted lists are empty, every package that has a name is extra.
// Results are appended in slash form.
bool QDUpdateCache::ComputeExtraFolders(UpdatePatches::PackagesAtCache& listing,
                                        std::vector<std::string> wantedA,
                                        std::vector<std::string> wantedB,
                                        std::vector<std::string>& extraFolders) {
    // The lists are copies, so changing their separators does not reach the caller. Without this
    // step a wanted path with backslashes would never contain the slash form of a package name.
    for (std::string& w : wantedA) w = Slashes(w);
    for (std::string& w : wantedB) w = Slashes(w);
    for (const PackagesForOS& family : Families(listing)) {
        for (const PackageInfo& package : Packages(family)) {
            std::string name;
            if (!package.GetString(PackageInfo::kName, name)) {
                continue;
            }
            name = Slashes(name);
            const auto contains = [&name](const std::string& w) {
                // The search runs in one direction: the wanted path must contain the package name.
                // A wanted "Unix/A" therefore does not keep the package "Unix/A/B".
                return w.find(name) != std::string::npos;
            };
            if (std::none_of(wantedA.begin(), wantedA.end(), contains) &&
                std::none_of(wantedB.begin(), wantedB.end(), contains)) {
                extraFolders.push_back(name);
            }
        }
    }
    return true;
}
