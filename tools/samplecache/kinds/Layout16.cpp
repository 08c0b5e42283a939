// Kind "16": the cache layout of release ids 16 and above, every service pack in a folder of its
// own beside the others. With S = QDMedia/<rel>/SP<v>_<txn>_R<rev> and P = S/<family>/<OS folder>
// (family "Windows" or "Unix"; OS folder "BinaryPayload32" for OS id 1, "BinaryPayload" for the
// other Windows ids, the OS name for Unix ids):
//   S/Windows/version.txt, S/Unix/version              media version files (Windows, Unix form)
//   P/<package>/payload<i>                              the service pack's payload binaries
//   P/SPUpdates/<update>/<package>/file<i>              binaries of the service pack's updates
//   P/Config/ServicePackFileInstallMap.xml[.description], P/Config/ServicePackConfig.ini
//   P/LooseUpdates/Updates/<update>/                    a loose update: binaries,
//       Config/update.ini, Config/UpdateFileInstallMap.xml[.description], updatesChecksum.txt
//   P/LooseUpdates/CU<n>/                               a cumulative update pack:
//       Config/QDUpdatePack_Update.ini, Config/QDUpdatePack_Cumulative.ini, CUConfiguration.xml,
//       MaintenanceReleasesInfo.xml (XML stubs, or with packDescriptions the pack's description
//       in the lines of QDUpdatePack_Update.ini; kPackConfigurationOnly writes no
//       MaintenanceReleasesInfo.xml), Config/CumulativeUpdatePackInstallMap.xml[.description],
//       Updates/<update>/... (each with its own install map, as a loose update),
//       and with packUpdateIni UpdateINI/<update>.ini for each of its updates
//   P/LooseUpdates/Installer/setup<i>, P/LooseUpdates/InstallFileCheckSum.xml[.description]
// Every checksum text and description is in the form of the OS (ChecksumFiles.h). The binary-set
// id written into the install maps is the OS id.
#include "platform/base/ReleaseLayout.h"
#include "tools/samplecache/ChecksumFiles.h"
#include "tools/samplecache/InstallMapXml.h"
#include "tools/samplecache/MappedUnits.h"
#include "tools/samplecache/SampleKinds.h"

using platform::base::IsSideBySideRelease;

namespace samplecache {

namespace {

const char* Extension(int osId) {
    return IsUnixOS(osId) ? ".so" : ".dll";
}

std::string OSFolder(int osId) {
    if (!IsUnixOS(osId)) {
        return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    }
    return OSName(osId);
}

void WriteOS(SampleWriter& writer, const UnitSide& side, const std::string& spFolder) {
    const SampleOptions& o = writer.Options();
    const std::string p =
        spFolder + "/" + (IsUnixOS(side.osId) ? "Unix" : "Windows") + "/" + OSFolder(side.osId);
    constexpr int kPackages = static_cast<int>(std::size(kSamplePackages));
    for (int i = 0; i < o.filesPerUpdate; ++i) {
        writer.WriteBinary(p + "/" + kSamplePackages[i % kPackages].name + "/payload" +
                               std::to_string(i) + Extension(side.osId),
                           side.osId);
    }
    std::vector<MapUpdate> spUpdates;
    for (int i = 0; i < o.spUpdatesPerOS; ++i) {
        const std::string name = writer.UpdateName(side.releaseId, side.osId, side.sp);
        const std::string path = p + "/SPUpdates/" + name;
        spUpdates.push_back(WriteMappedUpdate(writer, side, path, name, false));
        writer.AddUnit("spupdate", side.releaseId, side.osId, side.sp, name, path);
    }
    std::vector<WrittenFile> spConfig{
        {"Config/ServicePackConfig.ini",
         writer.WriteFile(p + "/Config/ServicePackConfig.ini", "ServicePack=SP" + side.sp + "\n",
                          side.osId),
         0}};
    WriteInstallMap(writer, p + "/Config/ServicePackFileInstallMap.xml",
                    ServicePackXml(spConfig, spUpdates, MapBinarySets(o, side.osId, false)),
                    side.osId);

    const std::string looseUpdates = p + "/LooseUpdates";
    for (int i = 0; i < o.updatesPerOS; ++i) {
        std::string name = writer.UpdateName(side.releaseId, side.osId, "");
        if (static_cast<std::size_t>(i) < o.looseUpdateMarks.size()) {
            const std::string& mark = o.looseUpdateMarks[static_cast<std::size_t>(i)];
            if (mark.find('/') != std::string::npos) {
                writer.Fail("a loose-update mark may not hold '/'");
                return;
            }
            name += mark;
        }
        const std::string path = looseUpdates + "/Updates/" + name;
        WriteMappedUpdate(writer, side, path, name, true);
        writer.AddUnit("update", side.releaseId, side.osId, "", name, path);
    }
    for (int c = 1; c <= o.cuPacks; ++c) {
        WriteCumulativePack(writer, side, looseUpdates, c);
    }
    WriteInstallerFiles(writer, side.osId, looseUpdates);
    if (o.strayFiles) {
        writer.WriteFile(looseUpdates + "/Updates/readme.txt", "not an update\n", side.osId);
    }
}

}  // namespace

void WriteLayout16(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const int releaseId = o.newReleaseId;
    if (!IsSideBySideRelease(releaseId)) {
        writer.Fail("kind 16 needs a release id of 16 or above");
        return;
    }
    const std::string release = "QDMedia/" + ReleaseName(releaseId);
    int revision = 0;
    for (int major : o.spVersions) {
        const std::string sp = std::to_string(major);
        const std::string txn = std::to_string(1000 + writer.Next() % 9000);
        const std::string rev = std::to_string(++revision);
        const std::string folderName = "SP" + sp + "_" + txn + "_R" + rev;
        const std::string spFolder = release + "/" + folderName;
        int windowsOS = 0;
        int unixOS = 0;
        for (int osId : o.osIds) {
            if (osId <= 0 || osId == 5 || osId >= 35) {
                continue;
            }
            int& first = IsUnixOS(osId) ? unixOS : windowsOS;
            first = first != 0 ? first : osId;
            writer.AddUnit("sp", releaseId, osId, sp, folderName, spFolder);
            WriteOS(writer, UnitSide{releaseId, osId, sp}, spFolder);
        }
        if (windowsOS != 0) {
            writer.WriteFile(spFolder + "/Windows/version.txt",
                             VersionFileText(false, releaseId, sp, txn, rev), windowsOS);
        }
        if (unixOS != 0) {
            writer.WriteFile(spFolder + "/Unix/version",
                             VersionFileText(true, releaseId, sp, txn, rev), unixOS);
        }
    }
}

}  // namespace samplecache
