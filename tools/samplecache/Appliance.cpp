// Kind "appliance": the appliance patch files a cache keeps for the appliance systems it serves,
// below QDAppliance (A):
//   A/Unix/<Unix OS name>/<package>.rpm     per Unix OS written, one package file per sample
//   A/Windows/<package>.msi                 Windows appliance packages
//   A/MSSQL/<package>.msp                   SQL Server appliance patches
//   A/Unix/empty.marker                     with stray files: a zero-length file
//   A/QDApplianceConfig_Unix.xml, A/Unix/repodata.tar   the fixed files older remote caches use
//   A/Unix/<Unix OS name>_repodata.tar      the repository data of each Unix OS written
//   A/PlatformInfo_Unix.xml                 the Unix platform description: per Unix OS its
//                                           repository-data archive, relative to A
#include <string>

#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

void WriteAppliance(SampleWriter& writer) {
    const SampleOptions& o = writer.Options();
    const std::string appliance = "QDAppliance";
    int windowsOS = 0;
    std::string platforms;
    int unixOS = 0;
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
        unixOS = unixOS != 0 ? unixOS : osId;
        const std::string archive = "Unix/" + OSName(osId) + "_repodata.tar";
        writer.WriteBinary(appliance + "/" + archive, osId);
        platforms += "<QDUnixPlatform name=\"" + OSName(osId) + "\"><os><QDUnixPlatformOS name=\"" +
                     OSName(osId) + "\" repodata_path=\"" + archive + "\"/></os></QDUnixPlatform>";
    }
    if (!platforms.empty()) {
        writer.WriteFile(appliance + "/PlatformInfo_Unix.xml",
                         "<QDApplianceUnixPlatforms><platforms>" + platforms +
                             "</platforms></QDApplianceUnixPlatforms>",
                         unixOS);
        writer.WriteFile(appliance + "/QDApplianceConfig_Unix.xml",
                         "<QDApplianceConfig platform=\"Unix\"/>", unixOS);
        writer.WriteBinary(appliance + "/Unix/repodata.tar", unixOS);
    }
    const int windows = windowsOS != 0 ? windowsOS : 3;
    for (const SamplePackage& p : kSamplePackages) {
        writer.WriteBinary(appliance + "/Windows/" + p.name + ".msi", windows);
    }
    writer.WriteBinary(appliance + "/MSSQL/SQLServerPatch.msp", windows);
    if (o.strayFiles) {
        writer.WriteFile(appliance + "/Unix/empty.marker", "", windows);
    }
}

}  // namespace samplecache
