// The loose updates that a remote cache downloads from the content delivery network instead of
// from the central server, as media files with their checksums and paths in the download.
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
    // The names come in the folder's listing order (byte-wise by name). The download keeps a
    // hotfix and every update listed after it in the service pack's folder, the updates before
    // the first hotfix in the operating system's common one.
    const std::string spFolder = spVersion.ToStr(true);
    // The download side tells the records' systems apart by the OS id in decimal.
    const std::string osText = std::to_string(osId);
    bool fromHotfixOn = false;
    for (const std::string& name : names) {
        if (Contains(name, "PreRelease")) {
            m_event.DebugLvl(kTag, 1, jobId, "Skipping friendly update [%s] for Akamai download",
                             name.c_str());
            continue;
        }
        fromHotfixOn = fromHotfixOn || Contains(name, "-HotFix-");
        const std::string executable = name + ".exe";
        UpdatePatches::BinaryV11 record;
        record.SetString(UpdatePatches::BinaryV11::kName, executable);
        record.SetString(UpdatePatches::BinaryV11::kOSText, osText);
        record.SetString(
            UpdatePatches::BinaryV11::kChecksum,
            getChecksumFromFile(updatesFolder + "/" + name + "/" + "updatesChecksum.txt"));
        record.SetString(
            UpdatePatches::BinaryV11::kPath,
            std::string(osFolder) +
                (fromHotfixOn ? "/" + spFolder + "/Updates/" : std::string("/Updates/")) +
                executable);
        mediaFiles->push_back(std::move(record));
    }
    return true;
}
