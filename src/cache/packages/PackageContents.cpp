// The package folders of a cache's install media (QDMedia/<release>/Windows and .../Unix) with
// the build times of the media and of the packages.
#include <sys/stat.h>

#include <charconv>

#include "platform/fs/CZuDirectory.h"
#include "platform/fs/QDInstallCommonUtils.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"

namespace {

UpdatePatches::PackageInfo MakePackage(const std::string& name, int64_t buildTime) {
    UpdatePatches::PackageInfo info;
    info.SetString(UpdatePatches::PackageInfo::kName, name);
    info.SetInt(UpdatePatches::PackageInfo::kBuildTime, buildTime);
    return info;
}

// The sub-folders of `folder` whose names do not begin with "."; false when it cannot be listed.
bool ListSubFolders(const std::string& folder, std::vector<std::string>& names) {
    // On a read error `names` may already hold some folders. Both callers return false in that
    // case and do not use the partial list.
    CZuDirectory directory;
    if (directory.Open(folder.c_str()).IsError()) {
        return false;
    }
    SZuDirEntry entry;
    bool end = false;
    for (;;) {
        if (directory.GetEntry(entry, end).IsError()) {
            return false;
        }
        if (end) {
            return true;
        }
        if (!entry.name.empty() && entry.name[0] != '.' && entry.isFolder) {
            names.push_back(entry.name);
        }
    }
}

bool IsFolder(const std::string& path) {
    // A path that cannot be examined and a path that is a plain file both give false.
    struct stat info {};
    return QDInstallCommonUtils::QDInstallmystat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Builds one element for each of the two OS families and stores them in `packages` only after both
// are done, so a false return, given when a family's folder cannot be listed, leaves `packages`
// without a partial result.
bool QDUpdateCache::GetPackageInfoFromCache(CacheProp cache, int releaseId,
                                            UpdatePatches::PackagesAtCache& packages) {
    const long jobId = static_cast<long>(m_jobId);
    SetPackageOsTypes();
    std::vector<UpdatePatches::PackagesForOS> families;
    for (int family : {1, 2}) {
        const std::string familyName = GetMainOsName(family);
        UpdatePatches::PackagesForOS forOS;
        forOS.SetInt(UpdatePatches::PackagesForOS::kOsType, family);
        std::string folder =
            cache.m_cachePath + "/QDMedia/" + GetRelNameFromId(releaseId) + "/" + familyName;
        StripTrailingBackslash(folder);
        UnixPath(folder);
        struct stat info {};
        // A family whose folder is absent is still reported, with its OS type and no packages, and
        // the other family is processed as usual.
        if (QDInstallCommonUtils::QDInstallmystat(folder.c_str(), &info) != 0) {
            families.push_back(forOS);
            continue;
        }
        const std::string versionFile = folder + (family == 1 ? "/version.txt" : "/version");
        std::string text;
        int64_t buildTime = 0;
        if (ReadAttrFromFile(versionFile, "UnixTime", text, jobId)) {
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), buildTime);
            // The whole text must be a number. "1700000000" is accepted, but "1700000000x", an
            // empty text or a value too large for 64 bits falls back to 0, which stands for an
            // unknown build time.
            if (error != std::errc() || end != text.data() + text.size()) {
                buildTime = 0;
            }
        }
        std::vector<UpdatePatches::PackageInfo> list;
        // The family folder is listed as a package itself only when its build time is known. Its
        // sub-folders are listed below in either case, with time 0 if it is unknown.
        if (buildTime != 0) {
            list.push_back(MakePackage(familyName, buildTime));
        } else {
            m_event.DebugLvl("[GetPackageInfoFromCache]", 2, jobId, "Warning [%s]",
                             ("no build time in [" + versionFile + "]").c_str());
        }
        std::vector<std::string> names;
        if (!ListSubFolders(folder, names)) {
            m_event.DebugLvl("[GetPackageInfoFromCache]", 0, jobId, "Cannot list the folder [%s]",
                             folder.c_str());
            return false;
        }
        for (const std::string& name : names) {
            // Every sub-folder gets the build time of the family's version file; no time is read
            // from the sub-folder. Compare FindTimeStampFilesInDir, where each folder has its own.
            list.push_back(MakePackage(familyName + "/" + name, buildTime));
        }
        forOS.SetObjectList(UpdatePatches::PackagesForOS::kPackages, list);
        families.push_back(forOS);
    }
    packages.SetObjectList(UpdatePatches::PackagesAtCache::kPackagesForOS, families);
    return true;
}

// Adds `folderName` and its direct sub-folders, each with the time from its own timestamp.txt;
// deeper levels are not searched. A missing folder is a success with nothing added. If the listing
// fails, the entry for the folder itself may already be in `packages`.
bool QDUpdateCache::FindTimeStampFilesInDir(std::string baseFolder, std::string folderName,
                                            std::vector<UpdatePatches::PackageInfo>& packages) {
    const long jobId = static_cast<long>(m_jobId);
    const std::string folder = baseFolder + "/" + folderName;
    if (!IsFolder(folder)) {
        return true;
    }
    std::string status;
    int64_t time = ExtractTimestamp((folder + "/timestamp.txt").c_str(), &status);
    // A time of 0 means that none was obtained. The folder is then left out and the text in
    // `status` is logged, but its sub-folders are still looked at.
    if (time != 0) {
        packages.push_back(MakePackage(folderName, time));
    } else {
        m_event.DebugLvl("[FindTimeStampFilesInDir]", 2, jobId, "Warning [%s]", status.c_str());
    }
    std::vector<std::string> names;
    if (!ListSubFolders(folder, names)) {
        return false;
    }
    for (const std::string& name : names) {
        // Cleared for each sub-folder so that a message left from an earlier one cannot appear in
        // this one's log line.
        status.clear();
        time = ExtractTimestamp((folder + "/" + name + "/timestamp.txt").c_str(), &status);
        if (time != 0) {
            packages.push_back(MakePackage(folderName + "/" + name, time));
        } else {
            m_event.DebugLvl("[FindTimeStampFilesInDir]", 2, jobId, "Error [%s]", status.c_str());
        }
    }
    return true;
}
