/*
 * Works out which files of an install media belong to a selection of packages and lists them as
 * name, path and checksum records. The steps share members, so their order counts: the skip set
 * comes before the own packages, these before the ThirdParty ones, and the closure runs over the
 * finished dependency map. The closure's two id sets choose the binaries, and the OEM id must be
 * settled before those are collected. Binaries and the binary description's files meet in one map
 * keyed by relative path, from which the output is written; Unix root files go straight to the
 * output.
 */
#include "src/packages/MediaFileSet.h"

#include <strings.h>

#include <unordered_set>

#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/packages/DescriptionLists.h"
#include "src/packages/MediaChecksum.h"
#include "src/packages/MediaPathConfinement.h"
#include "src/packages/QDPackageCache.h"
#include "src/shared/cachelayout/CacheDescriptionFiles.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"

using namespace UpdatePatches;

namespace packages {

namespace {

constexpr const char* kTag = "[ComputeQDMediaForRemoteActivity]";
// A package whose own description entry is ignored: it enters only as another's dependency.
constexpr uint32_t kIgnoredPackageId = 1902;
// The ThirdParty package whose binaries follow the OEM rules.
constexpr uint32_t kOemPackageId = 10001;
// The segment that marks a binary of an OEM's own folder: "\OEM\<oem>\...".
constexpr const char* kOemMarker = "\\OEM\\";

// Each id is followed by a comma and a space, the last one too: ids 3 and 7 give "3, 7, ", and an
// empty container gives an empty text.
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
    // When the cache gives no media location, its m_xmlFolder serves as the root.
    if (root.empty()) {
        root = cache.m_xmlFolder;
    }
    UnixPath(root);
    StripTrailingBackslash(root);
    return root;
}

// A description file: the family's media location, the platform folder when there is one, and
// the name, in slash form.
std::string DescriptionPath(const QDPackageCache& cache, bool isWindows,
                            const std::string& platform, const char* name) {
    // The parts are joined with backslashes and then converted as a whole: location "/media",
    // platform "p" and name "a.xml" give "/media/p/a.xml", and an empty platform gives
    // "/media/a.xml".
    std::string path = std::string(cache.getDvdLocation(isWindows)) + "\\" +
                       (platform.empty() ? std::string() : platform + "\\") + name;
    UnixPath(path);
    return path;
}

// The checksum field takes whatever text the caller passes: a checksum for ordinary files, but the
// whole content of the description file for "BinaryInfo.xml" and "pkg.xml".
BinaryV11 MediaRecord(const std::string& name, const std::string& path,
                      const std::string& checksum) {
    BinaryV11 record;
    record.SetString(BinaryV11::kName, name);
    record.SetString(BinaryV11::kPath, path);
    record.SetString(BinaryV11::kChecksum, checksum);
    return record;
}

}  // namespace

// Members are initialised in the order the class declares them. m_bsId comes before m_unix and
// therefore asks IsUnix itself, while m_details comes after m_unix and may use it. For Windows the
// given binary-set id is kept only for the log and the OS id takes its place: osId 3 with bsId 7
// filters by 3.
MediaFileSet::MediaFileSet(QDPackageCache& cache, int osId, int bsId, const std::string* cacheRoot)
    : m_cache(cache),
      m_log(cache.m_log),
      m_job(static_cast<long>(cache.m_jobId)),
      m_osId(osId),
      m_givenBsId(bsId),
      m_bsId(IsUnix(osId) ? bsId : osId),
      m_unix(IsUnix(osId)),
      m_cacheRoot(cacheRoot),
      m_details(m_unix ? cache.m_unixPackageDetails : cache.m_winPackageDetails) {}

// The setting is read only when bit 0 of the platform type is set, because the conditions are
// tested from left to right. Filtering also stays on when the read does not return 1; a value of 2
// turns it off just as 1 does.
bool MediaFileSet::SkipDownloadFilteringOn() const {
    uint32_t ignoreSkip = 0;
    if ((QDPlatformInfo::getQDPlatformType() & 1U) == 0 ||
        QDPlatformInfo::getNumber(platform::settings::kUpdateFlagsSection,
                                  platform::settings::kIgnoreSkipDownloadValue, &ignoreSkip) != 1 ||
        ignoreSkip == 0) {
        return true;
    }
    m_log.DebugLvl(kTag, 1, m_job,
                   "Registry key [%s\\%s] is set to [%u], ignore SkipDownload key in pacakge XML "
                   "file.",
                   platform::settings::kUpdateFlagsSection,
                   platform::settings::kIgnoreSkipDownloadValue, ignoreSkip);
    return false;
}

void MediaFileSet::LogInput(const std::vector<uint32_t>& pkgIds) const {
    if (m_log.GetDebugLevel() < 10) {
        return;
    }
    if (pkgIds.empty()) {
        m_log.DebugLvl(kTag, 10, m_job,
                       "Input package Ids list is empty, OS Id [%d] and BS Id [%d]", m_osId,
                       m_givenBsId);
    } else {
        m_log.DebugLvl(kTag, 10, m_job, "Input package Ids list is [%s], OS Id [%d] and BS Id [%d]",
                       IdText(pkgIds).c_str(), m_osId, m_givenBsId);
    }
}

// Fills m_skip, which ReadOwnPackages, CloseSelection and ExtendSelection consult, so it has to
// run before them. With filtering off, or without a package section or list, nothing is added and
// no package is held back.
void MediaFileSet::ReadSkipSet(bool filteringOn) {
    const CNMessageBase* pkgSection = m_details.GetObject(PackageDetails::kPkg);
    if (pkgSection == nullptr) {
        m_log.DebugLvl(kTag, 1, m_job, "Pkg section in package XML is emtpy.");
        return;
    }
    if (!filteringOn) {
        m_log.DebugLvl(kTag, 10, m_job, "SkipDownload filtering is disabled.");
        return;
    }
    const auto* infos = pkgSection->GetObjectList(PkgInfoList::kPkgInfo);
    if (infos == nullptr) {
        return;
    }
    for (const CNMessageBase& info : *infos) {
        if (IntField(info, PkgInfo::kSkipDownload) == 0) {
            continue;
        }
        const auto id = static_cast<uint32_t>(IntField(info, PkgInfo::kPackageId));
        m_skip.insert(id);
        m_log.DebugLvl(
            kTag, 10, m_job,
            "SkipDownload flag is set for package [%lu : %s] and is not installed on any "
            "client, ignoring this package",
            static_cast<unsigned long>(id), info.GetStringOr(PkgInfo::kName).c_str());
    }
}

// Entries with the same id share one map entry, and their dependencies are merged in its set. A
// binary-set id of 0 switches the binary-set test off. A package of another binary set gets no
// entry here but can still be named as a dependency; the closure then takes it as an own package
// without dependencies, unless the ThirdParty list has it.
void MediaFileSet::ReadOwnPackages() {
    const auto* entries = PackageEntries(m_details);
    if (entries == nullptr) {
        return;
    }
    m_hasDescriptionLists = true;
    for (const CNMessageBase& e : *entries) {
        const auto id = static_cast<uint32_t>(IntField(e, PkgDetails::kPackageId));
        if (id == kIgnoredPackageId || (m_bsId != 0 && IntField(e, PkgDetails::kBsId) != m_bsId)) {
            continue;
        }
        if (id == 0 || m_skip.count(id) != 0) {
            m_log.DebugLvl(kTag, 10, m_job, "Package Id [%lu] is skipped, continuing",
                           static_cast<unsigned long>(id));
            continue;
        }
        packageDepEntry& entry = m_dependencies[id];
        entry.isThirdParty = false;
        // Own dependencies marked SkipDownload are not followed; ThirdParty ones always are.
        if (const auto* deps = e.GetObjectList(PkgDetails::kDependencies)) {
            for (const CNMessageBase& d : *deps) {
                const int64_t dep = IntField(d, PackageV11::kPackageId);
                // The sign is tested on the 64-bit value, before the cast, since -1 cast to
                // uint32_t would become the id 4294967295.
                if (dep > 0 && m_skip.count(static_cast<uint32_t>(dep)) == 0) {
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

// Runs after ReadOwnPackages, because only then does the map show which ids are own packages. Such
// an id keeps isThirdParty false, yet the dependencies listed here are still added to its entry.
void MediaFileSet::ReadThirdPartyPackages() {
    const auto* entries =
        ListInObject(m_details, PackageDetails::kThirdParty, ThirdPartyPkgList::kThirdPartyPkg);
    if (entries == nullptr) {
        return;
    }
    m_hasDescriptionLists = true;
    for (const CNMessageBase& t : *entries) {
        const int64_t id = IntField(t, ThirdPartyPkg::kPackageId);
        // An id already known as an own package stays an own package.
        if (id > 0 && m_dependencies.count(static_cast<uint32_t>(id)) == 0) {
            m_dependencies[static_cast<uint32_t>(id)].isThirdParty = true;
        }
        const auto* deps = t.GetObjectList(ThirdPartyPkg::kDependencies);
        if (deps == nullptr) {
            continue;
        }
        for (const CNMessageBase& d : *deps) {
            const int64_t dep = IntField(d, ThirdPartyPkgID::kPackageId);
            if (dep != 0) {
                m_dependencies[static_cast<uint32_t>(id)].dependencies.insert(
                    static_cast<uint32_t>(dep));
            }
        }
    }
}

void MediaFileSet::LogDependencyMap() const {
    if (m_log.GetDebugLevel() < 10 || !m_hasDescriptionLists) {
        return;
    }
    m_log.DebugLvl(kTag, 10, m_job, "Print packages dependency map:");
    m_log.DebugLvl(kTag, 10, m_job, "===================");
    for (const auto& [id, entry] : m_dependencies) {
        m_log.DebugLvl(kTag, 10, m_job, "Package Id [%d] --> [%s]", static_cast<int>(id),
                       IdText(entry.dependencies).c_str());
    }
    m_log.DebugLvl(kTag, 10, m_job, "===================");
}

// The roots are copied out of the map first, because calculateClosure adds entries to
// m_dependencies for ids it does not find, and these must not become roots. The visiting states
// and the two result sets carry over from root to root, so a package shared by several roots is
// walked only once.
bool MediaFileSet::CloseSelection(const std::vector<uint32_t>& pkgIds) {
    const bool all = pkgIds.empty();
    std::vector<uint32_t> roots = pkgIds;
    if (all) {
        for (const auto& [id, entry] : m_dependencies) {
            roots.push_back(id);
        }
    }
    for (uint32_t id : roots) {
        // With an empty selection a ThirdParty package is no root; it enters only when the closure
        // of an own package reaches it. One named in the selection is taken as a root.
        if (all && m_dependencies[id].isThirdParty) {
            m_log.DebugLvl(kTag, 10, m_job, "Skipping thirdPaty package Id [%u]", id);
            continue;
        }
        if (m_skip.count(id) != 0) {
            m_log.DebugLvl(kTag, 10, m_job,
                           "Input package Id [%d] has SkipDownload flag set to true, ignoring it",
                           static_cast<int>(id));
            continue;
        }
        // A given id without a map entry is taken as an own package without dependencies and lands
        // in m_own. After a loop the two sets hold only part of the result, so the selection ends
        // here.
        if (calculateClosure(static_cast<int>(id), m_dependencies, m_own, m_thirdParty) != 0) {
            m_log.DebugLvl(kTag, 0, m_job,
                           all ? "Error in calculating the dependecies for all packages list."
                               : "Error in calculating the dependecies for input packages list.");
            m_cache.m_errMsg += "There is a dependency loop in the package descriptions. ";
            return false;
        }
    }
    if (m_log.GetDebugLevel() >= 10) {
        m_log.DebugLvl(kTag, 10, m_job,
                       "Package set computed is [%s], third party package set computed is [%s]",
                       IdText(m_own).c_str(), IdText(m_thirdParty).c_str());
    }
    return true;
}

// With pkgIds {7} and m_own {3, 7, 9} the result is {7, 3, 9}: the given ids keep their places.
// The skip test is needed although the roots are filtered, since ThirdParty dependencies are
// recorded without looking at m_skip and can bring a skipped id into m_own.
void MediaFileSet::ExtendSelection(std::vector<uint32_t>& pkgIds) const {
    std::unordered_set<uint32_t> given(pkgIds.begin(), pkgIds.end());
    for (uint32_t id : m_own) {
        if (given.count(id) == 0 && m_skip.count(id) == 0) {
            pkgIds.push_back(id);
            given.insert(id);
            m_log.DebugLvl(kTag, 2, m_job, "Adding package Id [%d] into dependent list",
                           static_cast<int>(id));
        } else {
            m_log.DebugLvl(kTag, 10, m_job, "Package Id [%d] is already in the input pkglst",
                           static_cast<int>(id));
        }
    }
}

// Depends on m_thirdParty, so it follows CloseSelection, and CollectBinaries reads its result. An
// id the cache already has wins over the setting, and a setting of 0 counts as no OEM, which
// leaves the id empty and the OEM rules off.
void MediaFileSet::ReadOemId() {
    if (m_thirdParty.empty()) {
        return;
    }
    unsigned long oem = 0;
    if (m_cache.m_oemId.empty() &&
        QDPlatformInfo::getNumber(platform::settings::kProductSection,
                                  platform::settings::kCurrentOEMIdValue, &oem) == 1 &&
        oem != 0) {
        m_cache.m_oemId = std::to_string(oem);
    }
    m_log.DebugLvl(kTag, 2, m_job, "OEM = [%s]", m_cache.m_oemId.c_str());
}

bool MediaFileSet::CollectBinaries() {
    const auto* binarySets = m_cache.m_binaryInfo.GetObjectList(BinaryInfo::kBinarySets);
    if (binarySets == nullptr) {
        m_log.DebugLvl(kTag, 0, m_job, "Error: Binary_Info section is not set");
        return false;
    }
    const std::string mediaRoot = MediaRoot(m_cache, !m_unix);
    // On Unix the binaries lie one level deeper: root "/media" and m_procName "p" give "/media/p".
    // Windows uses the root itself.
    m_binaryRoot =
        m_unix && !m_cache.m_procName.empty() ? mediaRoot + "/" + m_cache.m_procName : mediaRoot;
    const bool oemRules = !m_cache.m_oemId.empty();
    for (const CNMessageBase& set : *binarySets) {
        int64_t setId = 0;
        const auto* packagesOfSet = set.GetObjectList(BSInfoV11::kPackages);
        if (packagesOfSet == nullptr) {
            continue;
        }
        // A set whose id cannot be read does not match, even when m_bsId is 0, but it can still be
        // the ThirdParty entry, which is recognised by its name alone, in any letter case.
        const bool matches =
            set.GetInt(BSInfoV11::kBsId, setId) && (m_bsId == 0 || m_bsId == setId);
        const bool thirdPartyEntry =
            !m_thirdParty.empty() &&
            strcasecmp(set.GetStringOr(BSInfoV11::kName).c_str(), "ThirdPartyPackage") == 0;
        for (const CNMessageBase& package : *packagesOfSet) {
            const auto id = static_cast<uint32_t>(IntField(package, PackageV11::kPackageId));
            if (id == 0) {
                continue;
            }
            if (matches && m_own.count(id) != 0) {
                InsertBinaries(package, false);
            }
            if (thirdPartyEntry && m_thirdParty.count(id) != 0) {
                InsertBinaries(package, id == kOemPackageId && oemRules);
            }
            // InsertBinaries has no return value, so a refused path is passed on through
            // m_hostile; testing it after each package stops the collection before another one is
            // read.
            if (m_hostile) {
                return false;
            }
        }
    }
    if (m_mediaSet.empty()) {
        m_log.DebugLvl(kTag, 0, m_job, "Error: No files retrieved from BinaryInfo.xml file");
        return false;
    }
    return true;
}

// The binary description is outside input: every relative path is checked against the media
// root before it is used.
void MediaFileSet::InsertBinaries(const CNMessageBase& package, bool oemRule) {
    const auto* binaries = package.GetObjectList(PackageV11::kBinaries);
    if (binaries == nullptr) {
        return;
    }
    for (const CNMessageBase& b : *binaries) {
        const std::string rel = b.GetStringOr(BinaryV11::kPath);
        std::string full;
        std::string why;
        // An empty path is not put to the check, which would refuse it and fail the whole
        // collection. The joined path serves only the check; the media set keeps the path as the
        // description spells it.
        if (!rel.empty() && !ConfineToMediaRoot(m_binaryRoot, rel, full, why)) {
            m_log.DebugLvl(
                kTag, 0, m_job, "Media file [%s] of package [%lld] is refused: %s", rel.c_str(),
                static_cast<long long>(IntField(package, PackageV11::kPackageId)), why.c_str());
            m_cache.m_errMsg +=
                "The binary description names a path outside the media [" + rel + "]. ";
            m_hostile = true;
            return;
        }
        if (oemRule && !KeepOemBinary(rel)) {
            continue;
        }
        // The key is the unchanged text, so paths that differ only in letter case or slash
        // direction are separate entries.
        m_mediaSet.emplace(rel, &b);
    }
}

// The OEM rule for one binary of the OEM package: a binary of an OEM's own folder is kept when
// it exists in the cache probed, or, without one, when it belongs to the cache's OEM or OEM 1.
bool MediaFileSet::KeepOemBinary(const std::string& rel) const {
    const std::string& oem = m_cache.m_oemId;
    if (rel.empty()) {
        m_log.DebugLvl(kTag, 2, m_job,
                       "Skipping binary info entries which has no source patch set");
        return false;
    }
    const size_t marker = rel.find(kOemMarker);
    if (marker == std::string::npos) {
        return true;
    }
    // For "x\OEM\12\a.bin" the marker is found at 1 and is 5 characters long, so start is 6, end
    // is 8 and folder is "12". Without a further backslash the rest of the path is the folder.
    const size_t start = marker + std::char_traits<char>::length(kOemMarker);
    const size_t end = rel.find('\\', start);
    const std::string folder =
        rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // With a cache to probe, presence alone decides and the folder name plays no part, so a file
    // of another OEM is kept if it is there. A path refused for the cache root only drops this
    // file, whereas a refusal in InsertBinaries fails the collection.
    if (m_cacheRoot != nullptr) {
        std::string full;
        std::string why;
        if (!ConfineToMediaRoot(*m_cacheRoot, rel, full, why) || !isFilePresent(full.c_str())) {
            m_log.DebugLvl(kTag, 2, m_job, "OEM file [%s] does not exist in cache, skipping [%s]",
                           full.empty() ? rel.c_str() : full.c_str(), rel.c_str());
            return false;
        }
    } else if (folder != oem && folder != "1") {
        m_log.DebugLvl(kTag, 2, m_job, "Skip file [%s] because it's not for OEM [%s] or OEM 1",
                       rel.c_str(), oem.c_str());
        return false;
    }
    m_log.DebugLvl(kTag, 2, m_job, "Keep OEM file [%s] for OEM [%s]", rel.c_str(), oem.c_str());
    return true;
}

bool MediaFileSet::AddBinaryDescriptionFiles() {
    const std::string description =
        DescriptionPath(m_cache, !m_unix, m_cache.m_procName, "BinaryInfo.xml.description");
    std::string content;
    if (!ReadFileInString(description, content, static_cast<int64_t>(m_cache.m_jobId))) {
        m_log.DebugLvl(kTag, 0, m_job, "Failed to read description file [%s]", description.c_str());
        return false;
    }
    std::string checksum;
    MediaFileChecksum(m_cache.m_jobId, m_osId, description, checksum);
    // Both records are members because the media set stores only pointers to them; local ones
    // would be gone by the time AppendMediaSet reads the set.
    m_xmlRecord = MediaRecord("BinaryInfo.xml", "BinaryInfo.xml", content);
    m_descriptionRecord =
        MediaRecord("BinaryInfo.xml.description", "BinaryInfo.xml.description", checksum);
    // A record that CollectBinaries has already stored under one of these two paths is not
    // replaced.
    m_mediaSet.emplace("BinaryInfo.xml", &m_xmlRecord);
    m_mediaSet.emplace("BinaryInfo.xml.description", &m_descriptionRecord);
    return true;
}

// The prefix goes in front of both name and path, while the path's backslashes stay: with
// m_procName "p", a file "a.tar" at "d\a.tar" is listed as "p/a.tar" at "p/d\a.tar".
void MediaFileSet::AppendMediaSet(std::vector<BinaryV11>& mediaFiles) const {
    const std::string prefix =
        m_unix && !m_cache.m_procName.empty() ? m_cache.m_procName + "/" : std::string();
    for (const auto& [rel, record] : m_mediaSet) {
        if (rel.find("ThirdParty\\MSSQL\\") != std::string::npos) {
            continue;
        }
        const std::string name = record->GetStringOr(BinaryV11::kName);
        if (!name.empty()) {
            mediaFiles.push_back(MediaRecord(prefix + name, prefix + rel,
                                             record->GetStringOr(BinaryV11::kChecksum)));
        }
    }
}

// Root files are taken relative to the media root itself, without the platform folder and prefix
// used for binaries. Each name is checked although the file is not opened here, since it goes into
// the output as a path.
bool MediaFileSet::AppendUnixRootFiles(std::vector<BinaryV11>& mediaFiles) {
    const std::string mediaRoot = MediaRoot(m_cache, false);
    std::vector<StringVal> rootFiles;
    m_cache.GetUnixRootFiles(rootFiles);
    for (const StringVal& root : rootFiles) {
        const std::string value = root.GetStringOr(StringVal::kValue);
        std::string full;
        std::string why;
        if (!ConfineToMediaRoot(mediaRoot, value, full, why)) {
            m_log.DebugLvl(kTag, 0, m_job, "Media root file [%s] is refused: %s", value.c_str(),
                           why.c_str());
            m_cache.m_errMsg +=
                "The package description names a path outside the media [" + value + "]. ";
            return false;
        }
        // Only this exact name needs its description file; other root files carry the checksum
        // that comes with their entry.
        if (value != "pkg.xml") {
            mediaFiles.push_back(MediaRecord(value, value, root.GetStringOr(StringVal::kChecksum)));
            continue;
        }
        // "pkg.xml" is listed with its description's text, after the description itself.
        const std::string description = DescriptionPath(m_cache, false, "", "pkg.xml.description");
        std::string content;
        if (!ReadFileInString(description, content, static_cast<int64_t>(m_cache.m_jobId))) {
            m_log.DebugLvl(kTag, 0, m_job, "Failed to read description file [%s]",
                           description.c_str());
            return false;
        }
        std::string checksum;
        MediaFileChecksum(m_cache.m_jobId, m_osId, description, checksum);
        mediaFiles.push_back(MediaRecord("pkg.xml.description", "pkg.xml.description", checksum));
        mediaFiles.push_back(MediaRecord(value, value, content));
    }
    return true;
}

}  // namespace packages
