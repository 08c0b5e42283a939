// QDPackageCache: the install-media files that a remote cache or client must hold for a set of
// packages: the packages closed over their dependencies, their binaries for the binary set, the
// ThirdParty binaries they reach (with the OEM rules), the binary description's own files and,
// for Unix, the media's root files and custom OEM file.
#include <strings.h>

#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/packages/DescriptionLists.h"
#include "src/packages/MediaChecksum.h"
#include "src/packages/MediaPathConfinement.h"
#include "src/packages/PackageDepEntry.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using namespace UpdatePatches;
using packages::IntField;

namespace {

constexpr uint32_t kIgnoredPackageId = 1902;
constexpr uint32_t kOemPackageId = 10001;

template <class Ids>
std::string IdText(const Ids& ids) {
    std::string text;
    for (auto id : ids) {
        text += std::to_string(id) + ", ";
    }
    return text;
}

// The root under which the family's media files lie.
std::string MediaRoot(const QDPackageCache& cache, bool isWindows) {
    std::string root = cache.getDvdLocation(isWindows);
    if (root.empty()) {
        root = cache.m_xmlFolder;
    }
    UnixPath(root);
    StripTrailingBackslash(root);
    return root;
}

}  // namespace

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
    static const char* const kTag = "[ComputeQDMediaForRemoteActivity]";
    const long job = static_cast<long>(m_jobId);
    const bool verbose = m_log.GetDebugLevel() >= 10;
    const bool unix = IsUnix(osId);

    // 1. SkipDownload filtering.
    bool filterSkip = true;
    uint32_t ignoreSkip = 0;
    if ((QDPlatformInfo::getQDPlatformType() & 1U) != 0 &&
        QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kIgnoreSkipDownloadValue, &ignoreSkip) == 1 &&
        ignoreSkip != 0) {
        filterSkip = false;
        m_log.DebugLvl(
            kTag, 1, job,
            "Registry key [%s\\%s] is set to [%u], ignore SkipDownload key in pacakge XML "
            "file.",
            platform::settings::kUpdateFlagsSection, platform::settings::kIgnoreSkipDownloadValue,
            ignoreSkip);
    }
    // 2.
    if (verbose) {
        if (pkgIds.empty()) {
            m_log.DebugLvl(kTag, 10, job,
                           "Input package Ids list is empty, OS Id [%d] and BS Id [%d]", osId,
                           bsId);
        } else {
            m_log.DebugLvl(kTag, 10, job,
                           "Input package Ids list is [%s], OS Id [%d] and BS Id [%d]",
                           IdText(pkgIds).c_str(), osId, bsId);
        }
    }
    // 3.
    const bool isWindows = !unix;
    if (isWindows) {
        bsId = osId;
    }
    const PackageDetails& details = unix ? m_unixPackageDetails : m_winPackageDetails;

    // 4. Skip set.
    std::set<uint32_t> skipSet;
    const CNMessageBase* pkgSection = details.GetObject(PackageDetails::kPkg);
    if (pkgSection == nullptr) {
        m_log.DebugLvl(kTag, 1, job, "Pkg section in package XML is emtpy.");
    } else if (!filterSkip) {
        m_log.DebugLvl(kTag, 10, job, "SkipDownload filtering is disabled.");
    } else if (const auto* infos = pkgSection->GetObjectList(PkgInfoList::kPkgInfo)) {
        for (const CNMessageBase& info : *infos) {
            if (IntField(info, PkgInfo::kSkipDownload) != 0) {
                const auto id = static_cast<uint32_t>(IntField(info, PkgInfo::kPackageId));
                skipSet.insert(id);
                m_log.DebugLvl(kTag, 10, job,
                               "SkipDownload flag is set for package [%lu : %s] and is not "
                               "installed on any client, ignoring this package",
                               static_cast<unsigned long>(id),
                               info.GetStringOr(PkgInfo::kName).c_str());
            }
        }
    }

    // 5. Own packages.
    PackageDepMap depMap;
    const auto* packageList = packages::PackageEntries(details);
    if (packageList != nullptr) {
        for (const CNMessageBase& e : *packageList) {
            const auto id = static_cast<uint32_t>(IntField(e, PkgDetails::kPackageId));
            const int64_t entryBs = IntField(e, PkgDetails::kBsId);
            if (id == kIgnoredPackageId || (bsId != 0 && entryBs != bsId)) {
                continue;
            }
            if (id == 0 || skipSet.count(id) != 0) {
                m_log.DebugLvl(kTag, 10, job, "Package Id [%lu] is skipped, continuing",
                               static_cast<unsigned long>(id));
                continue;
            }
            packageDepEntry& entry = depMap[id];
            entry.isThirdParty = false;
            if (const auto* deps = e.GetObjectList(PkgDetails::kDependencies)) {
                for (const CNMessageBase& d : *deps) {
                    const int64_t dep = IntField(d, PackageV11::kPackageId);
                    if (dep > 0 && skipSet.count(static_cast<uint32_t>(dep)) == 0) {
                        entry.dependencies.insert(static_cast<uint32_t>(dep));
                    }
                }
            }
            if (const auto* deps = e.GetObjectList(PkgDetails::kThirdPartyDependencies)) {
                for (const CNMessageBase& d : *deps) {
                    const int64_t dep = IntField(d, ThirdPartyPkgID::kPackageId);
                    if (dep != 0) {
                        entry.dependencies.insert(static_cast<uint32_t>(dep));
                    }
                }
            }
        }
    }
    // 6. ThirdParty packages.
    const auto* thirdPartyList = packages::ListInObject(details, PackageDetails::kThirdParty,
                                                        ThirdPartyPkgList::kThirdPartyPkg);
    if (thirdPartyList != nullptr) {
        for (const CNMessageBase& t : *thirdPartyList) {
            const int64_t id = IntField(t, ThirdPartyPkg::kPackageId);
            if (id > 0 && depMap.count(static_cast<uint32_t>(id)) == 0) {
                depMap[static_cast<uint32_t>(id)].isThirdParty = true;
            }
            if (const auto* deps = t.GetObjectList(ThirdPartyPkg::kDependencies)) {
                for (const CNMessageBase& d : *deps) {
                    const int64_t dep = IntField(d, ThirdPartyPkgID::kPackageId);
                    if (dep != 0) {
                        depMap[static_cast<uint32_t>(id)].dependencies.insert(
                            static_cast<uint32_t>(dep));
                    }
                }
            }
        }
    }
    // 7.
    if (verbose && (packageList != nullptr || thirdPartyList != nullptr)) {
        m_log.DebugLvl(kTag, 10, job, "Print packages dependency map:");
        m_log.DebugLvl(kTag, 10, job, "===================");
        for (const auto& [id, entry] : depMap) {
            m_log.DebugLvl(kTag, 10, job, "Package Id [%d] --> [%s]", static_cast<int>(id),
                           IdText(entry.dependencies).c_str());
        }
        m_log.DebugLvl(kTag, 10, job, "===================");
    }

    // 8. Closure.
    std::set<uint32_t> ownSet;
    std::set<uint32_t> thirdPartySet;
    if (pkgIds.empty()) {
        std::vector<uint32_t> roots;
        for (const auto& [id, entry] : depMap) {
            roots.push_back(id);
        }
        for (uint32_t id : roots) {
            if (depMap[id].isThirdParty) {
                m_log.DebugLvl(kTag, 10, job, "Skipping thirdPaty package Id [%u]", id);
            } else if (skipSet.count(id) != 0) {
                m_log.DebugLvl(
                    kTag, 10, job,
                    "Input package Id [%d] has SkipDownload flag set to true, ignoring it",
                    static_cast<int>(id));
            } else if (calculateClosure(static_cast<int>(id), depMap, ownSet, thirdPartySet) != 0) {
                m_log.DebugLvl(kTag, 0, job,
                               "Error in calculating the dependecies for all packages list.");
                m_errMsg += "There is a dependency loop in the package descriptions. ";
                return false;
            }
        }
    } else {
        for (uint32_t id : pkgIds) {
            if (skipSet.count(id) != 0) {
                m_log.DebugLvl(
                    kTag, 10, job,
                    "Input package Id [%d] has SkipDownload flag set to true, ignoring it",
                    static_cast<int>(id));
            } else if (calculateClosure(static_cast<int>(id), depMap, ownSet, thirdPartySet) != 0) {
                m_log.DebugLvl(kTag, 0, job,
                               "Error in calculating the dependecies for input packages list.");
                m_errMsg += "There is a dependency loop in the package descriptions. ";
                return false;
            }
        }
    }
    // 9.
    if (verbose) {
        m_log.DebugLvl(kTag, 10, job,
                       "Package set computed is [%s], third party package set computed is [%s]",
                       IdText(ownSet).c_str(), IdText(thirdPartySet).c_str());
    }
    // 10.
    {
        std::unordered_set<uint32_t> given(pkgIds.begin(), pkgIds.end());
        for (uint32_t id : ownSet) {
            if (given.count(id) == 0 && skipSet.count(id) == 0) {
                pkgIds.push_back(id);
                given.insert(id);
                m_log.DebugLvl(kTag, 2, job, "Adding package Id [%d] into dependent list",
                               static_cast<int>(id));
            } else {
                m_log.DebugLvl(kTag, 10, job, "Package Id [%d] is already in the input pkglst",
                               static_cast<int>(id));
            }
        }
    }
    // 11. OEM id.
    if (!thirdPartySet.empty()) {
        unsigned long oem = 0;
        if (m_oemId.empty() &&
            QDPlatformInfo::getNumber(platform::settings::kProductSection,
                                      platform::settings::kCurrentOEMIdValue, &oem) == 1 &&
            oem != 0) {
            m_oemId = std::to_string(oem);
        }
        m_log.DebugLvl(kTag, 2, job, "OEM = [%s]", m_oemId.c_str());
    }

    // 12. Binaries. Every relative path from the binary description is checked against the
    // media root before it is used: the description is outside input.
    const auto* binarySets = m_binaryInfo.GetObjectList(BinaryInfo::kBinarySets);
    if (binarySets == nullptr) {
        m_log.DebugLvl(kTag, 0, job, "Error: Binary_Info section is not set");
        return false;
    }
    const std::string mediaRoot = MediaRoot(*this, isWindows);
    const std::string binaryRoot =
        unix && !m_procName.empty() ? mediaRoot + "/" + m_procName : mediaRoot;
    // The media set: records by relative path in byte-wise order (the order isBinaryV11LessThan
    // gives), the first inserted of equal paths staying. It points into the binary description
    // and the two records below, which outlive it, so no record is copied before the output.
    BinaryV11 xmlRecord;
    BinaryV11 descriptionRecord;
    std::map<std::string, const CNMessageBase*> mediaSet;
    bool hostile = false;
    auto insertBinaries = [&](const CNMessageBase& package, bool oemRule) {
        const auto* binaries = package.GetObjectList(PackageV11::kBinaries);
        if (binaries == nullptr) {
            return;
        }
        for (const CNMessageBase& b : *binaries) {
            const std::string rel = b.GetStringOr(BinaryV11::kPath);
            if (!rel.empty()) {
                std::string full;
                std::string why;
                if (!packages::ConfineToMediaRoot(binaryRoot, rel, full, why)) {
                    m_log.DebugLvl(
                        kTag, 0, job, "Media file [%s] of package [%lld] is refused: %s",
                        rel.c_str(),
                        static_cast<long long>(IntField(package, PackageV11::kPackageId)),
                        why.c_str());
                    m_errMsg +=
                        "The binary description names a path outside the media [" + rel + "]. ";
                    hostile = true;
                    return;
                }
            }
            if (oemRule) {
                if (rel.empty()) {
                    m_log.DebugLvl(kTag, 2, job,
                                   "Skipping binary info entries which has no source patch set");
                    continue;
                }
                const size_t marker = rel.find("\\OEM\\");
                if (marker != std::string::npos) {
                    const size_t start = marker + 5;
                    const size_t end = rel.find('\\', start);
                    const std::string folder = rel.substr(
                        start, end == std::string::npos ? std::string::npos : end - start);
                    if (cacheRoot != nullptr) {
                        std::string full;
                        std::string why;
                        if (!packages::ConfineToMediaRoot(*cacheRoot, rel, full, why) ||
                            !isFilePresent(full.c_str())) {
                            m_log.DebugLvl(kTag, 2, job,
                                           "OEM file [%s] does not exist in cache, skipping [%s]",
                                           full.empty() ? rel.c_str() : full.c_str(), rel.c_str());
                            continue;
                        }
                        m_log.DebugLvl(kTag, 2, job, "Keep OEM file [%s] for OEM [%s]", rel.c_str(),
                                       m_oemId.c_str());
                    } else if (folder != m_oemId && folder != "1") {
                        m_log.DebugLvl(kTag, 2, job,
                                       "Skip file [%s] because it's not for OEM [%s] or OEM 1",
                                       rel.c_str(), m_oemId.c_str());
                        continue;
                    } else {
                        m_log.DebugLvl(kTag, 2, job, "Keep OEM file [%s] for OEM [%s]", rel.c_str(),
                                       m_oemId.c_str());
                    }
                }
            }
            mediaSet.emplace(rel, &b);
        }
    };
    for (const CNMessageBase& set : *binarySets) {
        int64_t setId = 0;
        const auto* packagesOfSet = set.GetObjectList(BSInfoV11::kPackages);
        const bool matches = set.GetInt(BSInfoV11::kBsId, setId) && (bsId == 0 || bsId == setId) &&
                             packagesOfSet != nullptr;
        const bool thirdPartyEntry =
            !thirdPartySet.empty() &&
            strcasecmp(set.GetStringOr(BSInfoV11::kName).c_str(), "ThirdPartyPackage") == 0;
        if ((!matches && !thirdPartyEntry) || packagesOfSet == nullptr) {
            continue;
        }
        for (const CNMessageBase& package : *packagesOfSet) {
            const auto id = static_cast<uint32_t>(IntField(package, PackageV11::kPackageId));
            if (id == 0) {
                continue;
            }
            if (matches && ownSet.count(id) != 0) {
                insertBinaries(package, false);
            }
            if (thirdPartyEntry && thirdPartySet.count(id) != 0) {
                insertBinaries(package, id == kOemPackageId && !m_oemId.empty());
            }
            if (hostile) {
                return false;
            }
        }
    }
    // 14.
    if (mediaSet.empty()) {
        m_log.DebugLvl(kTag, 0, job, "Error: No files retrieved from BinaryInfo.xml file");
        return false;
    }
    // 15. The binary description's own files.
    std::string description = std::string(getDvdLocation(isWindows)) + "\\" +
                              (m_procName.empty() ? std::string() : m_procName + "\\") +
                              "BinaryInfo.xml.description";
    UnixPath(description);
    std::string content;
    if (!ReadFileInString(description, content, static_cast<int64_t>(m_jobId))) {
        m_log.DebugLvl(kTag, 0, job, "Failed to read description file [%s]", description.c_str());
        return false;
    }
    {
        xmlRecord.SetString(BinaryV11::kName, "BinaryInfo.xml");
        xmlRecord.SetString(BinaryV11::kPath, "BinaryInfo.xml");
        xmlRecord.SetString(BinaryV11::kChecksum, content);
        mediaSet.emplace("BinaryInfo.xml", &xmlRecord);
        std::string checksum;
        packages::MediaFileChecksum(m_jobId, osId, description, checksum);
        descriptionRecord.SetString(BinaryV11::kName, "BinaryInfo.xml.description");
        descriptionRecord.SetString(BinaryV11::kPath, "BinaryInfo.xml.description");
        descriptionRecord.SetString(BinaryV11::kChecksum, checksum);
        mediaSet.emplace("BinaryInfo.xml.description", &descriptionRecord);
    }
    // 16. Output: each relative path once, nothing under ThirdParty\MSSQL\, no nameless record.
    for (const auto& [rel, record] : mediaSet) {
        if (rel.find("ThirdParty\\MSSQL\\") != std::string::npos) {
            continue;
        }
        const std::string name = record->GetStringOr(BinaryV11::kName);
        if (name.empty()) {
            continue;
        }
        const std::string prefix = unix && !m_procName.empty() ? m_procName + "/" : std::string();
        BinaryV11 out;
        out.SetString(BinaryV11::kName, prefix + name);
        out.SetString(BinaryV11::kPath, prefix + rel);
        out.SetString(BinaryV11::kChecksum, record->GetStringOr(BinaryV11::kChecksum));
        mediaFiles.push_back(std::move(out));
    }
    // 17.
    if (!unix) {
        return true;
    }
    // 18. Unix root files.
    std::vector<StringVal> rootFiles;
    GetUnixRootFiles(rootFiles);
    for (const StringVal& root : rootFiles) {
        const std::string value = root.GetStringOr(StringVal::kValue);
        std::string full;
        std::string why;
        if (!packages::ConfineToMediaRoot(mediaRoot, value, full, why)) {
            m_log.DebugLvl(kTag, 0, job, "Media root file [%s] is refused: %s", value.c_str(),
                           why.c_str());
            m_errMsg += "The package description names a path outside the media [" + value + "]. ";
            return false;
        }
        BinaryV11 record;
        record.SetString(BinaryV11::kName, value);
        record.SetString(BinaryV11::kPath, value);
        if (value != "pkg.xml") {
            record.SetString(BinaryV11::kChecksum, root.GetStringOr(StringVal::kChecksum));
            mediaFiles.push_back(std::move(record));
            continue;
        }
        std::string pkgDescription =
            std::string(getDvdLocation(false)) + "\\" + "pkg.xml.description";
        UnixPath(pkgDescription);
        std::string pkgContent;
        if (!ReadFileInString(pkgDescription, pkgContent, static_cast<int64_t>(m_jobId))) {
            m_log.DebugLvl(kTag, 0, job, "Failed to read description file [%s]",
                           pkgDescription.c_str());
            return false;
        }
        std::string checksum;
        packages::MediaFileChecksum(m_jobId, osId, pkgDescription, checksum);
        BinaryV11 desc;
        desc.SetString(BinaryV11::kName, "pkg.xml.description");
        desc.SetString(BinaryV11::kPath, "pkg.xml.description");
        desc.SetString(BinaryV11::kChecksum, checksum);
        mediaFiles.push_back(std::move(desc));
        record.SetString(BinaryV11::kChecksum, pkgContent);
        mediaFiles.push_back(std::move(record));
    }
    // 19.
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
