// Kind "16fixed": the cache of release ids 16 and above at fixed paths, as a central server that
// has no folder-structure reader finds it: one service pack per family folder. With
// M = QDMedia/<rel> (QDMedia-Staging/<rel> with the staging option) and F = M/<family>:
//   F/version.txt (Windows form), F/version (Unix form)  the greatest service pack of spVersions
//   F/<OS folder>/<package>/payload<i>                  the service pack's payload binaries
//   F/<OS folder>/LooseUpdates/Updates/<update>/        a loose update: binaries, Config/update.ini
// The OS folder is "BinaryPayload32" for OS id 1, "BinaryPayload" for the other Windows ids and
// the OS name for Unix ids. Stray entries (strayFiles): a plain file in each updates folder.
// staleHotfixes: F/<OS folder>/LooseUpdates/Updates/<OS>_<rel>B<build>-SP<v-1>_<900+i>/readme.txt
// (fixed text, so that the rest of the content does not depend on them).
// commonFileSize: F/CommonMedia.bin, a loose file of that many pseudo-random bytes.
// bareFamilies: F of a family no written OS falls in, empty or holding only F/<bareFamilyFile>.
// fixedSideBySide: M is QDMedia/<rel>/SP<v>_<txn>_R<rev> instead, the stale hotfixes are left out:
// the tree a conversion of the fixed layout to side-by-side folders makes.
#include <algorithm>
#include <utility>

#include "platform/base/ReleaseLayout.h"
#include "tools/samplecache/SampleKinds.h"

using platform::base::IsSideBySideRelease;

namespace samplecache {

namespace {

std::string OSFolder(int osId) {
    if (!IsUnixOS(osId)) {
        return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    }
    return OSName(osId);
}

const char* Extension(int osId) {
    return IsUnixOS(osId) ? ".so" : ".dll";
}

}  // namespace

void WriteLayout16Fixed(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const int releaseId = o.newReleaseId;
    if (!IsSideBySideRelease(releaseId)) {
        writer.Fail("kind 16fixed needs a release id of 16 or above");
        return;
    }
    if (o.spVersions.empty()) {
        return;
    }
    const std::string sp =
        std::to_string(*std::max_element(o.spVersions.begin(), o.spVersions.end()));
    const std::string txn = std::to_string(1000 + writer.Next() % 9000);
    const std::string rev = "1";
    const std::string versionName = "SP" + sp + "_" + txn + "_R" + rev;
    std::string media =
        std::string(o.staging ? "QDMedia-Staging/" : "QDMedia/") + ReleaseName(releaseId);
    if (o.fixedSideBySide)
        media = "QDMedia/" + ReleaseName(releaseId) + "/" + versionName;
    const int staleSP = std::stoi(sp) - 1;
    int windowsOS = 0;
    int unixOS = 0;
    constexpr int kPackages = static_cast<int>(std::size(kSamplePackages));
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 35) {
            continue;
        }
        const bool unix = IsUnixOS(osId);
        int& first = unix ? unixOS : windowsOS;
        first = first != 0 ? first : osId;
        const std::string family = media + (unix ? "/Unix" : "/Windows");
        const std::string payload = family + "/" + OSFolder(osId);
        writer.AddUnit("sp", releaseId, osId, sp, versionName, family);
        for (int i = 0; i < o.filesPerUpdate; ++i) {
            writer.WriteBinary(payload + "/" + kSamplePackages[i % kPackages].name + "/payload" +
                                   std::to_string(i) + Extension(osId),
                               osId);
        }
        const std::string updates = payload + "/LooseUpdates/Updates";
        for (int i = 0; i < o.updatesPerOS; ++i) {
            const std::string name = writer.UpdateName(releaseId, osId, "");
            writer.WriteUpdateFolder(updates + "/" + name, name, releaseId, osId,
                                     "Config/update.ini");
            writer.AddUnit("update", releaseId, osId, "", name, updates + "/" + name);
        }
        if (o.strayFiles) {
            writer.WriteFile(updates + "/readme.txt", "not an update\n", osId);
        }
        for (int i = 0; !o.fixedSideBySide && staleSP > 0 && i < o.staleHotfixes; ++i) {
            const std::string name = OSName(osId) + "_" + ReleaseName(releaseId) + "B" +
                                     std::to_string(BuildNumber(releaseId)) + "-SP" +
                                     std::to_string(staleSP) + "_" + std::to_string(900 + i);
            writer.WriteFile(updates + "/" + name + "/readme.txt", "hotfix " + name + "\n", osId);
        }
    }
    for (const auto& [family, osId] :
         {std::pair{"Windows", windowsOS}, std::pair{"Unix", unixOS}}) {
        if (osId != 0 && o.commonFileSize > 0)
            writer.WriteBinary(media + "/" + family + "/CommonMedia.bin", osId,
                               static_cast<uint64_t>(o.commonFileSize));
    }
    for (const auto& [family, osId] :
         {std::pair{"Windows", windowsOS}, std::pair{"Unix", unixOS}}) {
        if (osId != 0 || !o.bareFamilies || o.fixedSideBySide)
            continue;
        const std::string folder = media + "/" + family;
        if (o.bareFamilyFile.empty())
            writer.MakeFolder(folder);
        else
            writer.WriteFile(folder + "/" + o.bareFamilyFile, "left here by hand\n", 0);
    }
    if (windowsOS != 0) {
        writer.WriteFile(media + "/Windows/version.txt",
                         VersionFileText(false, releaseId, sp, txn, rev), windowsOS);
    }
    if (unixOS != 0) {
        writer.WriteFile(media + "/Unix/version", VersionFileText(true, releaseId, sp, txn, rev),
                         unixOS);
    }
}

}  // namespace samplecache
