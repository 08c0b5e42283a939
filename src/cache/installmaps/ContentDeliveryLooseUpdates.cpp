// The loose updates that a remote cache downloads from the content delivery network instead of
// from the central server, as media files with their checksums and paths in the download.
#include <algorithm>
#include <string>
#include <vector>

#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"

namespace {

constexpr const char* kTag = "GetLooseUpdatesForAkamaiDownload";

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

bool QDUpdateCache::GetLooseUpdatesForAkamaiDownload(
    std::string updatesFolder, int osId, int binarySetId, std::vector<int>& packageIds,
    _SPVersion& spVersion, std::vector<UpdatePatches::BinaryV11>* mediaFiles) {
    const long jobId = static_cast<long>(m_jobId);
    if (mediaFiles == nullptr) {
        m_event.DebugLvl(kTag, 0, jobId, "No list was given for the media files");
        return false;
    }
    const char* osFolder = GetOSNameFromId(osId);
    if (osFolder == nullptr || *osFolder == '\0') {
        m_event.DebugLvl(kTag, 0, jobId, "OS id [%d] has no folder name; no download path", osId);
        return false;
    }
    std::vector<UpdatePatches::PackageDesc> packages;
    packages.reserve(packageIds.size());
    for (const int id : packageIds) {
        UpdatePatches::PackageDesc package;
        package.SetInt(UpdatePatches::PackageDesc::kPackageId, id);
        packages.push_back(std::move(package));
    }
    std::vector<UpdatePatches::File> files;
    std::vector<std::string> names;
    if (!GetLooseUpdateFilesCheckSumList(updatesFolder, osId, binarySetId, packages, files,
                                         &names)) {
        m_event.DebugLvl(kTag, 0, jobId, "Failed to calculate applicable updates list");
        return false;
    }
    // The folder lists its updates in no defined order: the records follow the names.
    std::sort(names.begin(), names.end());
    const std::string spFolder = spVersion.ToStr(true);
    for (const std::string& name : names) {
        if (Contains(name, "PreRelease")) {
            m_event.DebugLvl(kTag, 1, jobId, "Skipping friendly update [%s] for Akamai download",
                             name.c_str());
            continue;
        }
        // A hotfix lives in its service pack's folder of the download; every other update in the
        // operating system's common one.
        const bool hotfix = Contains(name, "-HotFix-");
        const std::string executable = name + ".exe";
        UpdatePatches::BinaryV11 record;
        record.SetString(UpdatePatches::BinaryV11::kName, executable);
        record.SetString(
            UpdatePatches::BinaryV11::kChecksum,
            getChecksumFromFile(updatesFolder + "/" + name + "/" + "updatesChecksum.txt"));
        record.SetString(UpdatePatches::BinaryV11::kPath,
                         std::string(osFolder) +
                             (hotfix ? "/" + spFolder + "/Updates/" : std::string("/Updates/")) +
                             executable);
        mediaFiles->push_back(std::move(record));
    }
    return true;
}
