/*
 * Writes update folders, cumulative packs and installer files together with the install maps that
 * describe them. Content goes to disk first, and the path and checksum of each written file are
 * collected, because the maps are built from those lists. A pack is made of complete updates, each
 * with its own map, and then gets a map that covers them all. The functions keep no state of their
 * own; options, names and recorded units go through the writer.
 */
#include "tools/samplecache/MappedUnits.h"

#include "tools/samplecache/ChecksumFiles.h"

namespace samplecache {

namespace {

// Gives each package id once, in the order of first appearance: 7, 3, 7 becomes 7, 3. The search
// is linear, which suits short lists, and no binaries give an empty list.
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

}  // namespace

// A pack falls back in two steps: packBinarySetIds, then binarySetIds, then the OS id alone. With
// binarySetIds = {1, 3} and no pack ids, a pack and a single update both list 1 and 3. The result
// is therefore not empty.
std::vector<int> MapBinarySets(const SampleOptions& options, int osId, bool pack) {
    if (pack && !options.packBinarySetIds.empty()) {
        return options.packBinarySetIds;
    }
    return options.binarySetIds.empty() ? std::vector<int>{osId} : options.binarySetIds;
}

MapUpdate WriteMappedUpdate(SampleWriter& writer, const UnitSide& side, const std::string& folder,
                            const std::string& name, bool withMap) {
    // The binaries are written first because the INI text below needs their package ids.
    MapUpdate update{
        name, {}, writer.WriteUpdateFolder(folder, name, side.releaseId, side.osId, "")};
    const std::string ini =
        writer.UpdateIniText(name, side.releaseId, side.osId, PackagesOf(update.binaries));
    // The checksum returned by the write goes into the list, so this entry must be added before
    // the map is built from `update`. Configuration files belong to no package and carry id 0.
    update.configFiles.push_back(
        {"Config/update.ini", writer.WriteFile(folder + "/Config/update.ini", ini, side.osId), 0});
    if (withMap) {
        WriteInstallMap(
            writer, folder + "/Config/UpdateFileInstallMap.xml",
            SingleUpdateXml(update, MapBinarySets(writer.Options(), side.osId, false)) + "\n",
            side.osId);
        WriteUpdatesChecksum(writer, folder, name, side.osId);
    }
    return update;
}

void WriteCumulativePack(SampleWriter& writer, const UnitSide& side, const std::string& packsFolder,
                         int number) {
    const SampleOptions& o = writer.Options();
    const std::string name = "CU" + std::to_string(number);
    const std::string folder = packsFolder + "/" + name;
    writer.AddUnit("cu", side.releaseId, side.osId, side.sp, name, folder);
    std::vector<MapUpdate> updates;
    // updatesPerOS counts the updates of each pack, so three packs with a count of 2 hold six
    // updates together.
    for (int i = 0; i < o.updatesPerOS; ++i) {
        const std::string update = writer.UpdateName(side.releaseId, side.osId, side.sp);
        const std::string path = folder + "/Updates/" + update;
        updates.push_back(WriteMappedUpdate(writer, side, path, update, true));
        writer.AddUnit("cuupdate", side.releaseId, side.osId, side.sp, update, path);
    }
    // Drawn once and kept, so the INI text and the MaintenanceReleasesInfo stub carry the same
    // transaction id. A draw of 8123 gives 2123.
    const std::string txn = std::to_string(2000 + writer.Next() % 8000);
    std::vector<WrittenFile> config;
    const std::string ini = "[NAME]=" + name +
                            "\n[UPDATETYPE]=UPDATEPACK\n[CUVersion]=" + std::to_string(number) +
                            "\n[CUFriendlyName]=Maintenance Release " + std::to_string(number) +
                            "\n[CUTransactionID]=" + txn + "\n";
    // The order of these entries is the order of the files in the pack's map.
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
    // True for kPackConfigurationOnly too, so in that mode CUConfiguration.xml still holds the
    // description lines and not the stub.
    const bool described = o.packDescriptions != SampleOptions::kPackXmlStubs;
    config.push_back({"CUConfiguration.xml",
                      writer.WriteFile(folder + "/CUConfiguration.xml",
                                       described ? description
                                                 : "<CUConfiguration number=\"" +
                                                       std::to_string(number) + "\"/>\n",
                                       side.osId),
                      0});
    // In the configuration-only mode the file is neither written nor listed, which keeps the map
    // in step with the folder.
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
    // The prefix goes on the copies, while `updates` keeps paths relative to each update's folder.
    // For an update U, Config/update.ini becomes Updates/U/Config/update.ini.
    for (MapUpdate& update : packUpdates) {
        for (WrittenFile& file : update.binaries) {
            file.relative = "Updates/" + update.name + "/" + file.relative;
        }
        for (WrittenFile& file : update.configFiles) {
            file.relative = "Updates/" + update.name + "/" + file.relative;
        }
    }
    // Must follow the last addition to `config` and the path change above, since the text is built
    // from both as they stand now. The INI copies written below are not listed in this map.
    WriteInstallMap(
        writer, folder + "/Config/CumulativeUpdatePackInstallMap.xml",
        CumulativeUpdatePackXml(name, config, packUpdates, MapBinarySets(o, side.osId, true)),
        side.osId);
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

// The map stores names relative to `folder`, while the files are written to the full path. With
// filesPerUpdate = 2 on a Unix OS, it lists Installer/setup0.so and Installer/setup1.so; with 0,
// the map is still written, with an empty file list.
void WriteInstallerFiles(SampleWriter& writer, int osId, const std::string& folder) {
    std::vector<WrittenFile> installer;
    const char* extension = IsUnixOS(osId) ? ".so" : ".dll";
    for (int i = 0; i < writer.Options().filesPerUpdate; ++i) {
        const std::string name = "Installer/setup" + std::to_string(i) + extension;
        installer.push_back({name, writer.WriteBinary(folder + "/" + name, osId), 0});
    }
    WriteInstallMap(writer, folder + "/InstallFileCheckSum.xml", InstallFilesXml(installer), osId);
}

}  // namespace samplecache
