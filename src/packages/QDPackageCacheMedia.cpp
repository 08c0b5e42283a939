// QDPackageCache: the install-media files that a remote cache or client must hold for a set of
// packages: the packages closed over their dependencies, their binaries for the binary set, the
// ThirdParty binaries they reach (with the OEM rules), the binary description's own files and,
// for Unix, the media's root files and custom OEM file. The steps of the computation are those
// of packages::MediaFileSet (MediaFileSet.h), called here in order.
#include <string>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/packages/MediaChecksum.h"
#include "src/packages/MediaFileSet.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using namespace UpdatePatches;

bool QDPackageCache::GetUnixRootFiles(std::vector<StringVal>& rootFiles) {
    const CNMessageBase* root = m_unixPackageDetails.GetObject(PackageDetails::kRootFiles);
    if (root == nullptr) {
        return true;
    }
    for (int position : {RootFiles::kFiles, RootFiles::kMoreFiles}) {
        if (const auto* list = root->GetObjectList(position)) {
            for (const CNMessageBase& item : *list) {
                rootFiles.emplace_back(item);
            }
        }
    }
    return true;
}

bool QDPackageCache::AddUnixCustomOemFile(int osId, std::vector<BinaryV11>& mediaFiles) {
    static const char* const kTag = "[AddUnixCustomOemFile]";
    const long job = static_cast<long>(m_jobId);
    std::string file = std::string(getDvdLocation(!IsUnix(osId))) + "\\" + "OEMInfo.xml";
    UnixPath(file);
    if (!isFilePresent(file.c_str())) {
        m_log.DebugLvl(kTag, 2, job, "custom oem file %s is not present", file.c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 2, job,
                   "custom oem file %s present, trying to add this file to list of Unix Media root "
                   "files.",
                   file.c_str());
    std::string checksum;
    packages::MediaFileChecksum(m_jobId, osId, file, checksum);
    BinaryV11 record;
    record.SetString(BinaryV11::kName, "OEMInfo.xml");
    record.SetString(BinaryV11::kPath, "OEMInfo.xml");
    record.SetString(BinaryV11::kChecksum, checksum);
    mediaFiles.push_back(std::move(record));
    m_log.DebugLvl(kTag, 2, job, "custom oem file %s is added to list of Unix Media root files.",
                   file.c_str());
    return true;
}

bool QDPackageCache::ComputeQDMediaForRemoteActivity(std::vector<uint32_t>& pkgIds, int osId,
                                                     int bsId, std::vector<BinaryV11>& mediaFiles,
                                                     const std::string* cacheRoot) {
    packages::MediaFileSet set(*this, osId, bsId, cacheRoot);
    const bool skipDownloadFiltering = set.SkipDownloadFilteringOn();
    set.LogInput(pkgIds);
    // What the descriptions say: which packages exist for the binary set and what they need.
    set.ReadSkipSet(skipDownloadFiltering);
    set.ReadOwnPackages();
    set.ReadThirdPartyPackages();
    set.LogDependencyMap();
    // Which packages the selection needs; the caller learns the added ones from pkgIds.
    if (!set.CloseSelection(pkgIds)) {
        return false;
    }
    set.ExtendSelection(pkgIds);
    set.ReadOemId();
    // Which files those packages bring.
    if (!set.CollectBinaries() || !set.AddBinaryDescriptionFiles()) {
        return false;
    }
    set.AppendMediaSet(mediaFiles);
    if (!IsUnix(osId)) {
        return true;
    }
    if (!set.AppendUnixRootFiles(mediaFiles)) {
        return false;
    }
    AddUnixCustomOemFile(osId, mediaFiles);
    return true;
}

bool ComputeQDMedia(std::string mediaLocation, int osId, int bsId, uint64_t jobId,
                    std::vector<uint32_t>& pkgIds, std::vector<BinaryV11>& mediaFiles,
                    bool checkCache) {
    static const char* const kTag = "[ComputeQDMedia]";
    EvDebug log;
    std::string home;
    if (QDPlatformInfo::getString(platform::settings::kBaseSection,
                                  platform::settings::kVeltraneHomeValue, &home) != 1 ||
        home.size() >= 1024) {
        log.DebugLvl(kTag, 0, static_cast<long>(jobId), "Failed to get Zulmarin Home. ");
        home.clear();
    }
    const bool isWindows = !IsUnix(osId);
    QDPackageCache cache(home, false, jobId, true);
    cache.setDvdLocation(mediaLocation, isWindows);
    bool result = false;
    if (isWindows) {
        result = cache.ReadWinPackageDetails();
    } else {
        const char* name = GetOSNameFromId(osId);
        if (name != nullptr) {
            cache.setProcName(name);
            result = cache.ReadUnixPackageDetails(osId);
        }
    }
    if (result) {
        result = cache.ComputeQDMediaForRemoteActivity(pkgIds, osId, bsId, mediaFiles,
                                                       checkCache ? &mediaLocation : nullptr);
    }
    if (!result) {
        log.DebugLvl(kTag, 0, static_cast<long>(jobId), "Failed to compute reduced media");
    }
    return result;
}
