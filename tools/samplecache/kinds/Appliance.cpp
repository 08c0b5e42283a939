// Kind "appliance": the appliance patch files a cache keeps for the appliance systems it serves,
// below QDAppliance (A); kind "downloadsite" with siteAppliance writes the same folder as the
// download center publishes it, below DownloadSite/QDAppliance.
//   A/Unix/<Unix OS name>/<package>.rpm     per Unix OS written, one package file per sample
//   A/Windows/<package>.msi                 Windows appliance patches (edition "Windows Server
//                                           2019")
//   A/Windows/2022/KB5030216.msu            the patch of edition "Windows Server 2022"
//   A/MSSQL/SQLServerPatch.msp              the SQL server patch (edition "SQL Server 2019",
//                                           version 15.0.4298.1)
//   A/QDApplianceConfig_Windows.xml         the Windows configuration listing the three families'
//                                           editions with each patch file's standard CRC-32
//                                           (decimal; the 2022 patch's in "0x" hexadecimal, the
//                                           SQL server patch's path with a backslash)
//   A/Unix/empty.marker                     with stray files: a zero-length file
//   A/QDApplianceConfig_Unix.xml, A/Unix/repodata.tar   the fixed Unix configuration (every Unix
//                                           OS's packages with their standard CRC-32; the first
//                                           one's in "0x" hexadecimal) and its repository data
//   A/Unix/<Unix OS name>_repodata.tar      the repository data of each Unix OS written
//   A/PlatformInfo_Unix.xml                 the Unix platform description: per Unix OS its
//                                           repository-data archive, relative to A
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/samplecache/SampleKinds.h"

namespace samplecache {

namespace {

// The standard CRC-32 of a file from its checksum text in the form of its OS (Windows: the CRC in
// decimal; Unix: "0x" and the complement in hexadecimal).
uint32_t StandardCrc(const std::string& checksum) {
    if (checksum.rfind("0x", 0) == 0)
        return ~static_cast<uint32_t>(std::strtoull(checksum.c_str() + 2, nullptr, 16));
    return static_cast<uint32_t>(std::strtoull(checksum.c_str(), nullptr, 10));
}

std::string Hex(uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", crc);
    return text;
}

std::string Patch(const std::string& path, const std::string& checksum, const std::string& name) {
    return "<BinaryV11 checksum=\"" + checksum + "\" name=\"" + name + "\" path=\"" + path + "\"/>";
}

std::string Edition(const std::string& name, const std::string& patches) {
    return "<ApplianceOSDetails name=\"" + name +
           "\"><featureReleases><ApplianceUpdateBundle name=\"FR10\"><patchFiles>" + patches +
           "</patchFiles></ApplianceUpdateBundle></featureReleases></ApplianceOSDetails>";
}

std::string Family(const std::string& name, const std::string& editions) {
    return "<ApplianceOSInfo name=\"" + name + "\"><subOSList>" + editions +
           "</subOSList></ApplianceOSInfo>";
}

}  // namespace

void WriteApplianceFolder(SampleWriter& writer, const std::string& appliance) {
    const SampleOptions& o = writer.Options();
    int windowsOS = 0;
    std::string platforms;
    std::string unixOSes;
    int unixOS = 0;
    bool firstUnixFile = true;
    for (int osId : o.osIds) {
        if (osId <= 0 || osId == 5 || osId >= 35) {
            continue;
        }
        if (!IsUnixOS(osId)) {
            windowsOS = windowsOS != 0 ? windowsOS : osId;
            continue;
        }
        std::string files;
        for (const SamplePackage& p : kSamplePackages) {
            const std::string relative = "Unix/" + OSName(osId) + "/" + p.name + ".rpm";
            const uint32_t crc = StandardCrc(writer.WriteBinary(appliance + "/" + relative, osId));
            files += "<BinaryV11 checksum=\"" + (firstUnixFile ? Hex(crc) : std::to_string(crc)) +
                     "\" path=\"" + relative + "\"/>";
            firstUnixFile = false;
        }
        unixOSes += "<QDApplianceUnixOSInfo osName=\"" + OSName(osId) + "\"><files>" + files +
                    "</files></QDApplianceUnixOSInfo>";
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
                         "<UnixQDApplianceOSPatches><unixOSList>" + unixOSes +
                             "</unixOSList></UnixQDApplianceOSPatches>",
                         unixOS);
        writer.WriteBinary(appliance + "/Unix/repodata.tar", unixOS);
    }
    const int windows = windowsOS != 0 ? windowsOS : 3;
    std::string server2019;
    int kb = 5030000;
    for (const SamplePackage& p : kSamplePackages) {
        const std::string relative = std::string("Windows/") + p.name + ".msi";
        const uint32_t crc = StandardCrc(writer.WriteBinary(appliance + "/" + relative, windows));
        server2019 += Patch(relative, std::to_string(crc), "KB" + std::to_string(++kb));
    }
    const uint32_t crc2022 =
        StandardCrc(writer.WriteBinary(appliance + "/Windows/2022/KB5030216.msu", windows));
    const uint32_t crcSql =
        StandardCrc(writer.WriteBinary(appliance + "/MSSQL/SQLServerPatch.msp", windows));
    writer.WriteFile(
        appliance + "/QDApplianceConfig_Windows.xml",
        "<QDApplianceOSPatches><osList>" +
            Family("Windows",
                   Edition("Windows Server 2019", server2019) +
                       Edition("Windows Server 2022",
                               Patch("Windows/2022/KB5030216.msu", Hex(crc2022), "KB5030216"))) +
            Family("MSSQL",
                   Edition("SQL Server 2019", Patch("MSSQL\\SQLServerPatch.msp",
                                                    std::to_string(crcSql), "15.0.4298.1"))) +
            "</osList></QDApplianceOSPatches>",
        windows);
    if (o.strayFiles) {
        writer.WriteFile(appliance + "/Unix/empty.marker", "", windows);
    }
}

void WriteAppliance(SampleWriter& writer) {
    WriteApplianceFolder(writer, "QDAppliance");
}

}  // namespace samplecache
