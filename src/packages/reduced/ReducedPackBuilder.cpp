// ReducedPackBuilder::ComputeReducedUpdates and its console variant.
#include "src/packages/reduced/ReducedPackBuilder.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/base/ReleaseLayout.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/CachePaths.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/text/StringHelpers.h"

using platform::base::IsSideBySideRelease;
using platform::base::kFirstSideBySideRelease;
using platform::base::kLastQDUpdatesRelease;

using UpdatePatches::BinaryV11;
using UpdatePatches::File;
using UpdatePatches::PackageDesc;

namespace {

// The package id ComputeReducedUpdatesForGUI passes as its whole selection.
constexpr uint32_t kConsolePackage = 1118;

// Swaps one character for one, so the length stays the same and an offset found in the result is
// valid in the original. TextBefore relies on this.
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Removes one trailing "/" or "\".
void DropTrailingSeparator(std::string& path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
}

// Follows links, and reports false for any failure of stat, including a folder on the way that may
// not be searched.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The older-layout rewrite of a media location into its QDUpdates folder.
std::string RewriteOlderLayout(const std::string& location, int osId) {
    // The caller has already found "QDMedia" in the location, so at is a real position. With OS id
    // 1, "/m/QDMedia/R/Windows/X" first becomes "/m/QDUpdates/R/Windows/X", is then cut at
    // "Windows" to "/m/QDUpdates/R", and ends as "/m/QDUpdates/R/Windows".
    const size_t at = location.find("QDMedia");
    std::string before = location.substr(0, at);
    DropTrailingSeparator(before);
    // 7 is the length of "QDMedia"; the rest starts with the separator that followed it, so none
    // is added here.
    std::string rewritten = before + "/" + "QDUpdates" + location.substr(at + 7);
    // A Unix location is cut back to the folder above "Unix" and gets no system folder in its
    // place. The last occurrence is used, so an equal name higher up the path does not shorten it.
    size_t cut = rewritten.rfind("Unix");
    if (cut != std::string::npos) {
        rewritten.erase(cut);
        DropTrailingSeparator(rewritten);
    }
    cut = rewritten.rfind("Windows");
    if (cut != std::string::npos) {
        rewritten.erase(cut);
        DropTrailingSeparator(rewritten);
        const char* cpu = GetCPUFolderName(osId);
        // OS id 1 keeps "Windows" as its folder; other ids take the CPU folder name, with a null
        // name treated as empty.
        rewritten += "/" + std::string(osId == 1 ? "Windows" : (cpu != nullptr ? cpu : ""));
    }
    return rewritten;
}

// The "\"- or "/"-separated segment test of the console filter, without regard to case.
bool HasSegment(const std::string& entry, const std::string& segment) {
    // This is a plain substring search; the separators written in the segment are what tie it to
    // whole folder names. "\Config\" matches "a/config/b" but not an entry that begins with
    // "Config/". StrIStr gives a position, and a negative value means not found.
    return StrIStr(Slashed(entry).c_str(), Slashed(segment).c_str()) >= 0;
}

// The text before the first exact-case occurrence of the segment (either separator), or the
// whole entry.
std::string TextBefore(const std::string& entry, const std::string& segment) {
    const size_t at = Slashed(entry).find(Slashed(segment));
    return at == std::string::npos ? entry : entry.substr(0, at);
}

}  // namespace

// Finds the release in the location, rewrites an older-layout location, lists it through
// QDUpdateCache and turns the result into relative names, with one branch for each layout. New
// names are appended to files, so entries the caller already had stay in front.
bool ReducedPackBuilder::ComputeReducedUpdates(std::string location, int osId,
                                               std::vector<uint32_t> pkgIds, std::string& mediaRoot,
                                               std::list<std::string>& files, uint64_t& totalSize,
                                               std::string& error, int bsId) {
    static_cast<void>(totalSize);
    static const char* const kTag = "ComputeReducedUpdates";
    // With bsId 0 and osId 31, listedBs starts at 31 and is listed as 7. Only the binary set is
    // mapped: osId goes to the cache and into m_osId unchanged.
    int listedBs = bsId != 0 ? bsId : osId;
    listedBs = listedBs == 31 ? 7 : (listedBs == 33 ? 10 : listedBs);
    m_osId = osId;
    std::string joined;
    for (uint32_t id : pkgIds) {
        joined += (joined.empty() ? "" : ",") + std::to_string(id);
    }
    m_log.DebugLvl(kTag, 2,
                   "Input parameters: dvdloc[%s], updateOSID[%d], packageIDs[%s], bsId [%d]",
                   location.c_str(), osId, joined.c_str(), bsId);

    // Stays -1 when no release name can be read from the location. The location is then used as
    // given and handled by the older-layout branch.
    int releaseId = -1;
    const size_t media = location.find("QDMedia");
    // 8 is "QDMedia" plus its separator, and the size test keeps substr within the string. In
    // "/m/QDMedia/R/x" the rest is "R/x" and the release name is "R"; without a "/" after the name
    // no release is taken.
    if (media != std::string::npos && media + 8 <= location.size()) {
        const std::string after = location.substr(media + 8);
        const size_t slash = after.find('/');
        if (slash != std::string::npos) {
            releaseId = GetRelIdFromName(after.substr(0, slash));
            if (!IsSideBySideRelease(releaseId)) {
                location = RewriteOlderLayout(location, osId);
            }
        }
    }
    // Set after the rewrite, so that it names the folder that is really read. The older-layout
    // names are relative to this value; the media branch replaces it further down.
    mediaRoot = location;
    if (!PathExists(Slashed(location))) {
        // A location that cannot be reached is a failure: the caller must not take the empty
        // list for "nothing to update".
        error = "ComputeReducedUpdates: Unable to access dvd location [" + location + "]";
        m_log.DebugLvl(kTag, 0, "Unable to access dvd location [%s]", location.c_str());
        return false;
    }

    std::vector<PackageDesc> packages;
    for (uint32_t id : pkgIds) {
        PackageDesc desc;
        desc.SetInt(PackageDesc::kPackageId, id);
        packages.push_back(std::move(desc));
    }
    // A location of the media layout is listed as release 16, whose files come back as media
    // files; any other (the older layout, or a location without a release in its path) as
    // release 15, whose service-pack, loose-update and installer lists the older-layout branch
    // below is built from.
    const bool mediaLayout = IsSideBySideRelease(releaseId);
    // Must follow the same test as the branch below, because the listed release decides which of
    // the result lists are filled.
    const int listedRelease = mediaLayout ? kFirstSideBySideRelease : kLastQDUpdatesRelease;
    QDUpdateCache cache(0, false);
    _SPVersion sp;
    std::vector<File> spFiles;
    std::vector<File> looseFiles;
    std::vector<File> installerFiles;
    std::vector<BinaryV11> mediaFiles;
    if (!cache.ReadCacheFilesPerRelOS(Slashed(location), listedRelease, osId, listedBs, sp,
                                      &packages, &spFiles, &looseFiles, &installerFiles,
                                      &mediaFiles, false, std::string())) {
        m_log.DebugLvl(kTag, 0, "Calculate dvd update files returned error for dvd location [%s], ",
                       location.c_str());
        return false;
    }

    if (mediaLayout) {
        // Has to give the folder name used in the media paths, since the prefix built from it
        // selects the entries. CreatePkgInfoFile chooses its payload folder by the same rule.
        const char* osName = GetOSNameFromId(osId);
        const std::string payload = osId == 1   ? "BinaryPayload32"
                                    : osId == 3 ? "BinaryPayload"
                                                : (osName != nullptr ? osName : "");
        // Media paths are "/"-separated: the prefix is compared in that form.
        const std::string prefix = payload + "/LooseUpdates/";
        m_log.DebugLvl(kTag, 10,
                       "Adding loose update files and installer files using [%s]:", prefix.c_str());
        for (const BinaryV11& file : mediaFiles) {
            const std::string path = Slashed(file.GetStringOr(BinaryV11::kPath));
            // Media files outside the loose-update folder are dropped, and with no payload name
            // all of them are. The match is at the start of the path:
            // "BinaryPayload/LooseUpdates/a/b.jar" passes and is stored as "a/b.jar".
            if (payload.empty() || path.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            files.push_back(path.substr(prefix.size()));
            m_log.DebugLvl(kTag, 10, "[%s]", files.back().c_str());
        }
        // The entries are relative to the loose-update folder of the listed media folder.
        std::string root = Slashed(location);
        // The location may be the release folder or the loose-update folder itself. Cutting at the
        // prefix, without its final slash, brings both to the same root: "/m/QDMedia/R/" and
        // "/m/QDMedia/R/BinaryPayload/LooseUpdates" each end as
        // "/m/QDMedia/R/BinaryPayload/LooseUpdates".
        const size_t cut = root.find(prefix.substr(0, prefix.size() - 1));
        if (cut != std::string::npos) {
            root.erase(cut);
        }
        DropTrailingSeparator(root);
        mediaRoot = root + "/" + prefix.substr(0, prefix.size() - 1);
    } else {
        // Names relative to the location: the service pack's files below its folder, the loose
        // updates' below "Updates", the installer files as they are.
        std::string spFolder = "ServicePacks";
        std::string spPath;
        // The listing above receives sp, so this lookup must come after it. When the lookup
        // succeeds, the folder gains the version, as "ServicePacks/SP" plus its text; for OS ids 0
        // and 5, or when it fails, the names stay directly below "ServicePacks". The path found is
        // not used for the names.
        if (osId != 0 && osId != 5 && FindNewSPPathForOS(osId, sp, spPath)) {
            spFolder += "/SP" + sp.ToStr(false);
        }
        m_log.DebugLvl(kTag, 10, "Adding SP files:");
        for (const File& f : spFiles) {
            files.push_back(Slashed(spFolder + "/" + f.GetStringOr(File::kName)));
            m_log.DebugLvl(kTag, 10, "[%s]", files.back().c_str());
        }
        m_log.DebugLvl(kTag, 10, "Adding loose update files:");
        for (const File& f : looseFiles) {
            files.push_back(Slashed("Updates/" + f.GetStringOr(File::kName)));
            m_log.DebugLvl(kTag, 10, "[%s]", files.back().c_str());
        }
        m_log.DebugLvl(kTag, 10, "Adding installer files:");
        for (const File& f : installerFiles) {
            files.push_back(Slashed(f.GetStringOr(File::kName)));
            m_log.DebugLvl(kTag, 10, "[%s]", files.back().c_str());
        }
    }
    return true;
}

// Runs ComputeReducedUpdates for the console package alone, with binary set 0 so that the OS id
// decides, and filters the result in two passes. Names are appended to files in the order of the
// reduced list.
bool ReducedPackBuilder::ComputeReducedUpdatesForGUI(std::string location, int osId,
                                                     std::list<std::string>& files,
                                                     std::string& error) {
    static const char* const kTag = "ComputeReducedUpdatesForGUI";
    std::string root;
    std::list<std::string> reduced;
    std::string reducedError;
    uint64_t size = 0;
    if (!ComputeReducedUpdates(location, osId, {kConsolePackage}, root, reduced, size, reducedError,
                               0)) {
        m_log.DebugLvl(kTag, 0, "Failed to compute applicable updates for GUI");
        error = "Failed to compute GUI only applicable updates for Trellox Console";
        return false;
    }
    // Having nothing to update is a success, yet error gets a text, so the return value and not
    // the text tells failure from an empty result.
    if (reduced.empty()) {
        m_log.DebugLvl(kTag, 1, "No applicable updates found for Trellox Console");
        error = "No applicable updates found for Trellox Console";
        return true;
    }
    const std::string payload = "\\BinaryPayload\\";
    // A jar counts only below a payload folder, and ".jar" may stand anywhere in the entry, in
    // either case. Both passes share this test so that they agree on what a jar is.
    auto isJar = [&](const std::string& entry) {
        return HasSegment(entry, payload) && StrIStr(entry.c_str(), ".jar") >= 0;
    };
    // Collects the update folders that bring a jar: "Updates/K/BinaryPayload/x.jar" gives
    // "Updates/K". This needs a pass of its own, because a configuration file may stand in the
    // list before the jar that justifies it. The set folds several jars of one update into one
    // root.
    std::set<std::string> roots;
    for (const std::string& entry : reduced) {
        if (isJar(entry)) {
            roots.insert(TextBefore(entry, payload));
        }
    }
    // Without a jar nothing is added, not even the entries outside "Updates" that the second pass
    // would keep.
    if (roots.empty()) {
        m_log.DebugLvl(kTag, 1, "No GUI patches available");
        return true;
    }
    for (const std::string& entry : reduced) {
        if (isJar(entry)) {
            files.push_back(entry);
        } else if (HasSegment(entry, "\\Config\\")) {
            // With "Updates/K" among the roots, "Updates/K/Config/a.xml" is kept, while
            // "Updates/L/Config/a.xml" is dropped if L has no jar. A dropped configuration file
            // does not go on to the test below, so the order of these branches matters.
            if (roots.count(TextBefore(entry, "\\Config\\")) != 0) {
                files.push_back(entry);
            }
        } else if (!HasSegment(entry, "Updates\\")) {
            // What is neither a jar nor configuration is kept unless its name contains "Updates/",
            // so service-pack and installer names of the older layout pass while the other files
            // of loose updates are left out.
            files.push_back(entry);
        }
    }
    return true;
}
