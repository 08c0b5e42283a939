// Kind "15": the cache layout of release id 15, one folder per OS.
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/Config/Updates.txt   the SP's update names
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/servicepack.ini      two header lines, the names
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/UpdateINI/<update>.ini
//   QDUpdates/10.0.0/<OS>/ServicePacks/SP<v>/Updates/<update>/... the SP updates' binaries
//   QDUpdates/10.0.0/<OS>/Updates/<update>/Config/update.ini      loose updates
// Stray entries (strayFiles): an invalid line in Updates.txt and a plain file with a valid update
// name in the updates folder.
#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

// Writes the tree OS by OS and records a unit for each service pack and update. The update count
// for service packs applies to each pack, not to the OS as a whole: with two versions and
// spUpdatesPerOS = 3, an OS gets six service-pack updates.
void WriteLayout15(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    constexpr int kReleaseId = 15;
    const std::string release = "QDUpdates/" + ReleaseName(kReleaseId);
    for (int osId : o.osIds) {
        // Skipped ids leave no folder and no unit; of 0, 1, 5 and 35, only 1 gets through.
        if (osId <= 0 || osId == 5 || osId >= 35) {
            continue;
        }
        const std::string osFolder = release + "/" + OSName(osId);
        for (int major : o.spVersions) {
            const std::string sp = std::to_string(major);
            const std::string spFolder = osFolder + "/ServicePacks/SP" + sp;
            writer.AddUnit("sp", kReleaseId, osId, sp, "SP" + sp, spFolder);
            std::string list;
            for (int i = 0; i < o.spUpdatesPerOS; ++i) {
                const std::string name = writer.UpdateName(kReleaseId, osId, sp);
                // The INI path is left empty here because this update's INI file is written
                // separately below, under UpdateINI and outside the update's folder.
                writer.WriteUpdateFolder(spFolder + "/Updates/" + name, name, kReleaseId, osId, "");
                std::vector<int> packages;
                // The bound of 4 limits the index into the package table: filesPerUpdate = 6 lists
                // the first four packages, 2 lists the first two.
                for (int f = 0; f < o.filesPerUpdate && f < 4; ++f) {
                    packages.push_back(kSamplePackages[f].id);
                }
                writer.WriteFile(spFolder + "/UpdateINI/" + name + ".ini",
                                 writer.UpdateIniText(name, kReleaseId, osId, packages), osId);
                writer.AddUnit("spupdate", kReleaseId, osId, sp, name,
                               spFolder + "/Updates/" + name);
                list += name + "\n";
            }
            if (o.strayFiles) {
                // Added before both writes below, so the stray line ends up in Updates.txt and in
                // servicepack.ini alike.
                list += "not an update name\n";
            }
            writer.WriteFile(spFolder + "/Config/Updates.txt", list, osId);
            writer.WriteFile(spFolder + "/servicepack.ini", "[ServicePack]\nSP" + sp + "\n" + list,
                             osId);
        }
        const std::string updates = osFolder + "/Updates";
        for (int i = 0; i < o.updatesPerOS; ++i) {
            // Loose updates belong to no service pack, so both the name and the unit get an empty
            // one.
            const std::string name = writer.UpdateName(kReleaseId, osId, "");
            writer.WriteUpdateFolder(updates + "/" + name, name, kReleaseId, osId,
                                     "Config/update.ini");
            writer.AddUnit("update", kReleaseId, osId, "", name, updates + "/" + name);
        }
        if (o.strayFiles) {
            // No unit is recorded for this entry, so the recorded units name only the real update
            // folders.
            writer.WriteFile(updates + "/" + writer.UpdateName(kReleaseId, osId, ""),
                             "not a folder\n", osId);
        }
    }
}

}  // namespace samplecache
