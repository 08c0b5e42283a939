// Kind "appliance": the appliance patch files a cache keeps for the appliance systems it serves,
// below QDAppliance (A):
//   A/Unix/<Unix OS name>/<package>.rpm     per Unix OS written, one package file per sample
//   package A/Win/<package>.msi                     Windows appliance packages
//   A/MSSQL/<package>.msp                   SQL Server appliance patches
//   A/Unix/empty.marker                     with stray files: a zero-length file
#include <string>

#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

void WriteAppliance(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const std::string appliance = "QDAppliance";
    int windowsOS = 0;
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 35) {
            continue;
        }
        if (!IsUnixOS(osId)) {
            windowsOS = windowsOS != 0 ? windowsOS : osId;
            continue;
        }
        for (const SamplePackage& p : kSamplePackages) {
            writer.WriteBinary(appliance + "/Unix/" + OSName(osId) + "/" + p.name + ".rpm", osId);
        }
    }
    const int windows = windowsOS != 0 ? windowsOS : 3;
    for (const SamplePackage& p : kSamplePackages) {
        writer.WriteBinary(appliance + "/Win/" + p.name + ".msi", windows);
    }
    writer.WriteBinary(appliance + "/MSSQL/SQLServerPatch.msp", windows);
    if (o.strayFiles) {
        writer.WriteFile(appliance + "/Unix/empty.marker", "", windows);
    }
}

}  // namespace samplecache
