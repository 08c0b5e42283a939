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
#include "tools/samplecache/SampleKinds.h"

using platform::base::IsSideBySideRelease;

namespace samplecache {

namespace {

struct Side {
    int releaseId;
    int osId;
    std::string sp;  // service-pack major as text
};

const char* Extension(int osId) {
    return IsUnixOS(osId) ? ".so" : ".dll";
}

std::string OSFolder(int osId) {
    if (!IsUnixOS(osId)) {
        return osId == 1 ? "BinaryPayload32" : "BinaryPayload";
    }
    return OSName(osId);
}

std::vector<int> PackagesOf(const std::vector<WrittenFile>& binaries) {
    std::vector<int> ids;
    for (const WrittenFile& b : binaries) {
        bool seen = false;
        for (int id : ids) {
            seen = seen || id == b.packageId;
        }
        if (!seen) {
            ids.push_back(b.packageId);
        }
    }
    return ids;
}

// An update folder with its INI file, optionally its install map and updatesChecksum.txt.
MapUpdate WriteUpdate(SampleWriter& writer, const Side& side, const std::string& folder,
                      const std::string& name, bool withMap) {
    MapUpdate update{
        name, {}, writer.WriteUpdateFolder(folder, name, side.releaseId, side.osId, "")};
    const std::string ini =
        writer.UpdateIniText(name, side.releaseId, side.osId, PackagesOf(update.binaries));
    update.configFiles.push_back(
        {"Config/update.ini", writer.WriteFile(folder + "/Config/update.ini", ini, side.osId), 0});
    if (withMap) {
        WriteInstallMap(writer, folder + "/Config/UpdateFileInstallMap.xml",
                        SingleUpdateXml(update, side.osId) + "\n", side.osId);
        WriteUpdatesChecksum(writer, folder, update.binaries, side.osId);
    }
    return update;
}

void WriteCumulativePack(SampleWriter& writer, const Side& side, const std::string& looseUpdates,
                         int number) {
    const SampleOptions& o = writer.Options();
    const std::string name = "CU" + std::to_string(number);
    const std::string folder = looseUpdates + "/" + name;
    writer.AddUnit("cu", side.releaseId, side.osId, side.sp, name, folder);
    std::vector<MapUpdate> updates;
    for (int i = 0; i < o.updatesPerOS; ++i) {
        const std::string update = writer.UpdateName(side.releaseId, side.osId, side.sp);
        const std::string path = folder + "/Updates/" + update;
        updates.push_back(WriteUpdate(writer, side, path, update, true));
        writer.AddUnit("cuupdate", side.releaseId, side.osId, side.sp, update, path);
    }
    const std::string txn = std::to_string(2000 + writer.Next() % 8000);
    std::vector<WrittenFile> config;
    const std::string ini = "[NAME]=" + name +
                            "\n[UPDATETYPE]=UPDATEPACK\n[CUVersion]=" + std::to_string(number) +
                            "\n[CUFriendlyName]=Maintenance Release " + std::to_string(number) +
                            "\n[CUTransactionID]=" + txn + "\n";
    config.push_back({"Config/QDUpdatePack_Update.ini",
                      writer.WriteFile(folder + "/Config/QDUpdatePack_Update.ini", ini, side.osId),
                      0});
    // The marker by which a cache tells a cumulative update pack from other folders.
    config.push_back(
        {"Config/QDUpdatePack_Cumulative.ini",
         writer.WriteFile(folder + "/Config/QDUpdatePack_Cumulative.ini",
                          "[NAME]=" + name + "\n[CUVersion]=" + std::to_string(number) + "\n",
                          side.osId),
         0});
    // The pack's own description, as its installer reads it, or XML stubs that name no version.
    const std::string& description = ini;
    const bool described = o.packDescriptions != SampleOptions::kPackXmlStubs;
    config.push_back({"CUConfiguration.xml",
                      writer.WriteFile(folder + "/CUConfiguration.xml",
                                       described ? description
                                                 : "<CUConfiguration number=\"" +
                                                       std::to_string(number) + "\"/>\n",
                                       side.osId),
                      0});
    if (o.packDescriptions != SampleOptions::kPackConfigurationOnly) {
        config.push_back({"MaintenanceReleasesInfo.xml",
                          writer.WriteFile(folder + "/MaintenanceReleasesInfo.xml",
                                           described ? description
                                                     : "<MaintenanceReleasesInfo transactionId=\"" +
                                                           txn + "\"/>\n",
                                           side.osId),
                          0});
    }
    // The pack's map names the files of its updates relative to the pack's own folder.
    std::vector<MapUpdate> packUpdates = updates;
    for (MapUpdate& update : packUpdates) {
        for (WrittenFile& file : update.binaries) {
            file.relative = "Updates/" + update.name + "/" + file.relative;
        }
        for (WrittenFile& file : update.configFiles) {
            file.relative = "Updates/" + update.name + "/" + file.relative;
        }
    }
    WriteInstallMap(writer, folder + "/Config/CumulativeUpdatePackInstallMap.xml",
                    CumulativeUpdatePackXml(name, config, packUpdates, side.osId), side.osId);
    if (o.packUpdateIni) {
        // The updates the pack's description lists, each by a copy of its INI file.
        for (const MapUpdate& update : updates) {
            writer.WriteFile(folder + "/UpdateINI/" + update.name + ".ini",
                             writer.UpdateIniText(update.name, side.releaseId, side.osId,
                                                  PackagesOf(update.binaries)),
                             side.osId);
        }
    }
}

void WriteOS(SampleWriter& writer, const Side& side, const std::string& spFolder) {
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
        spUpdates.push_back(WriteUpdate(writer, side, path, name, false));
        writer.AddUnit("spupdate", side.releaseId, side.osId, side.sp, name, path);
    }
    std::vector<WrittenFile> spConfig{
        {"Config/ServicePackConfig.ini",
         writer.WriteFile(p + "/Config/ServicePackConfig.ini", "ServicePack=SP" + side.sp + "\n",
                          side.osId),
         0}};
    WriteInstallMap(writer, p + "/Config/ServicePackFileInstallMap.xml",
                    ServicePackXml(spConfig, spUpdates, side.osId), side.osId);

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
        WriteUpdate(writer, side, path, name, true);
        writer.AddUnit("update", side.releaseId, side.osId, "", name, path);
    }
    for (int c = 1; c <= o.cuPacks; ++c) {
        WriteCumulativePack(writer, side, looseUpdates, c);
    }
    std::vector<WrittenFile> installer;
    for (int i = 0; i < o.filesPerUpdate; ++i) {
        const std::string name = "Installer/setup" + std::to_string(i) + Extension(side.osId);
        installer.push_back({name, writer.WriteBinary(looseUpdates + "/" + name, side.osId), 0});
    }
    WriteInstallMap(writer, looseUpdates + "/InstallFileCheckSum.xml", InstallFilesXml(installer),
                    side.osId);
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
            WriteOS(writer, Side{releaseId, osId, sp}, spFolder);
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
