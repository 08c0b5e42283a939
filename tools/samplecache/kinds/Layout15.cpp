// Kind "15": the cache layout of release id 15, one folder per OS.
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/Config/Updates.txt   the SP's update names
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/servicepack.ini      two header lines, the names
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/UpdateINI/<update>.ini
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/Updates/<update>/... the SP updates' binaries
//   QDUpdates/10.0.0/<OS>/Updates/<update>/Config/update.ini      loose updates
// With installMaps, what the file lists of an install-map cache read besides (MappedUnits.h):
//   .../ServicePacks/SP<v>/Config/ServicePackFileInstallMap.xml[.description]: the SP's
//       configuration files (Config/Updates.txt, servicepack.ini) and its updates, whose
//       binaries are named below the SP folder (Updates/<update>/...)
//   .../Updates/<update>/Config/UpdateFileInstallMap.xml[.description], updatesChecksum.txt
//   QDUpdates/10.0.0/<OS>/Installer/setup<i>, QDUpdates/10.0.0/<OS>/InstallFileCheckSum.xml
//   QDUpdates/10.0.0/<OS>/CU<n>/...                                cumulative update packs
// Stray entries (strayFiles): an invalid line in Updates.txt and a plain file with a valid update
// name in the updates folder.
#include <algorithm>

#include "tools/samplecache/ChecksumFiles.h"
#include "tools/samplecache/MappedUnits.h"
#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

namespace {

constexpr int kReleaseId = 15;

std::vector<int> PackagesOf(const std::vector<WrittenFile>& binaries) {
    std::vector<int> ids;
    for (const WrittenFile& b : binaries) {
        if (std::find(ids.begin(), ids.end(), b.packageId) == ids.end()) {
            ids.push_back(b.packageId);
        }
    }
    return ids;
}

void WriteServicePack(SampleWriter& writer, int osId, const std::string& osFolder, int major) {
    const SampleOptions& o = writer.Options();
    const std::string sp = std::to_string(major);
    const std::string spFolder = osFolder + "/ServicePacks/SP" + sp;
    writer.AddUnit("sp", kReleaseId, osId, sp, "SP" + sp, spFolder);
    std::string list;
    std::vector<MapUpdate> mapped;
    for (int i = 0; i < o.spUpdatesPerOS; ++i) {
        const std::string name = writer.UpdateName(kReleaseId, osId, sp);
        const std::string folder = "Updates/" + name;
        MapUpdate update{
            name,
            {},
            writer.WriteUpdateFolder(spFolder + "/" + folder, name, kReleaseId, osId, "")};
        writer.WriteFile(spFolder + "/UpdateINI/" + name + ".ini",
                         writer.UpdateIniText(name, kReleaseId, osId, PackagesOf(update.binaries)),
                         osId);
        writer.AddUnit("spupdate", kReleaseId, osId, sp, name, spFolder + "/" + folder);
        // The service pack's map names its files below the service pack's folder.
        for (WrittenFile& binary : update.binaries) {
            binary.relative = folder + "/" + binary.relative;
        }
        mapped.push_back(std::move(update));
        list += name + "\n";
    }
    if (o.strayFiles) {
        list += "not an update name\n";
    }
    const std::vector<WrittenFile> config{
        {"Config/Updates.txt", writer.WriteFile(spFolder + "/Config/Updates.txt", list, osId), 0},
        {"servicepack.ini",
         writer.WriteFile(spFolder + "/servicepack.ini", "[ServicePack]\nSP" + sp + "\n" + list,
                          osId),
         0}};
    if (o.installMaps) {
        WriteInstallMap(writer, spFolder + "/Config/ServicePackFileInstallMap.xml",
                        ServicePackXml(config, mapped, MapBinarySets(o, osId, false)), osId);
    }
}

}  // namespace

void WriteLayout15(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const std::string release = "QDUpdates/" + ReleaseName(kReleaseId);
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 35) {
            continue;
        }
        const std::string osFolder = release + "/" + OSName(osId);
        for (int major : o.spVersions) {
            WriteServicePack(writer, osId, osFolder, major);
        }
        const std::string updates = osFolder + "/Updates";
        const UnitSide side{kReleaseId, osId, ""};
        for (int i = 0; i < o.updatesPerOS; ++i) {
            const std::string name = writer.UpdateName(kReleaseId, osId, "");
            if (o.installMaps) {
                WriteMappedUpdate(writer, side, updates + "/" + name, name, true);
            } else {
                writer.WriteUpdateFolder(updates + "/" + name, name, kReleaseId, osId,
                                         "Config/update.ini");
            }
            writer.AddUnit("update", kReleaseId, osId, "", name, updates + "/" + name);
        }
        if (o.strayFiles) {
            writer.WriteFile(updates + "/" + writer.UpdateName(kReleaseId, osId, ""),
                             "not a folder\n", osId);
        }
        if (o.installMaps) {
            WriteInstallerFiles(writer, osId, osFolder);
            for (int c = 1; c <= o.cuPacks; ++c) {
                WriteCumulativePack(writer, side, osFolder, c);
            }
        }
    }
}

}  // namespace samplecache
