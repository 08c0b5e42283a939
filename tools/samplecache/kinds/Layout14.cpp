// Kind "14": the cache layout of the releases with ids 1 to 14.
//   QDUpdates/<rel>/<OS folder>/ServicePacks/SP<v>/Updates[/<OS name>]/<update>/Config/update.ini
//   QDUpdates/<rel>/<OS folder>/Updates[/<OS name>]/<update>/Config/update.ini
// The OS folder is the OS name for Windows ids and "Unix" for every Unix id, whose updates lie one
// folder deeper under the OS name. Every service pack of Options().spVersions is written with its
// own updates. Stray entries (strayFiles): a plain file with a valid update name and a "Config"
// folder in each updates folder, and "readme.txt" in each "ServicePacks" folder.
#include "platform/base/ReleaseLayout.h"
#include "tools/samplecache/SampleKinds.h"

using platform::base::IsOlderRelease;

namespace samplecache {

namespace {

void WriteStrays(SampleWriter& writer, const std::string& updates, int releaseId, int osId) {
    writer.WriteFile(updates + "/" + writer.UpdateName(releaseId, osId, ""), "not a folder\n",
                     osId);
    writer.WriteFile(updates + "/Config/readme.txt", "not an update\n", osId);
}

}  // namespace

void WriteLayout14(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const int releaseId = o.oldReleaseId;
    if (releaseId < 1 || !IsOlderRelease(releaseId)) {
        writer.Fail("kind 14 needs a release id from 1 to 14");
        return;
    }
    const std::string release = "QDUpdates/" + ReleaseName(releaseId);
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 14) {
            continue;  // releases up to 14 know OS ids 1..13 only
        }
        const bool unix = IsUnixOS(osId);
        const std::string osFolder = release + "/" + (unix ? "Unix" : OSName(osId));
        const std::string unixSub = unix ? "/" + OSName(osId) : "";
        for (int major : o.spVersions) {
            const std::string sp = std::to_string(major);
            const std::string spFolder = osFolder + "/ServicePacks/SP" + sp;
            writer.AddUnit("sp", releaseId, osId, sp, "SP" + sp, spFolder);
            const std::string updates = spFolder + "/Updates" + unixSub;
            for (int i = 0; i < o.spUpdatesPerOS; ++i) {
                const std::string name = writer.UpdateName(releaseId, osId, sp);
                writer.WriteUpdateFolder(updates + "/" + name, name, releaseId, osId,
                                         "Config/update.ini");
                writer.AddUnit("spupdate", releaseId, osId, sp, name, updates + "/" + name);
            }
        }
        const std::string updates = osFolder + "/Updates" + unixSub;
        for (int i = 0; i < o.updatesPerOS; ++i) {
            const std::string name = writer.UpdateName(releaseId, osId, "");
            writer.WriteUpdateFolder(updates + "/" + name, name, releaseId, osId,
                                     "Config/update.ini");
            writer.AddUnit("update", releaseId, osId, "", name, updates + "/" + name);
        }
        if (o.strayFiles) {
            WriteStrays(writer, updates, releaseId, osId);
            writer.WriteFile(osFolder + "/ServicePacks/readme.txt", "not a service pack\n", osId);
        }
    }
}

}  // namespace samplecache
