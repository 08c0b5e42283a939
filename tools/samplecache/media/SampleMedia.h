// Sample install media for tests, benchmarks and the demo: the Windows and Unix package
// descriptions ("WinPackages.xml", "pkg.xml"), the binary descriptions ("BinaryInfo.xml", the Unix
// one in its platform folder), their ".description" files, the per-package description files,
// the package binaries, the ThirdParty and OEM folders and the Unix root files.
//
// Layout below the root:
//   Windows/WinPackages.xml, Windows/BinaryInfo.xml[.description]
//   Windows/Packages/<name>/..., Windows/ThirdParty/{OEM/<oem>,SqlServer,MSSQL}/...
//   Unix/pkg.xml[.description], Unix/OEMInfo.xml, Unix/install.sh, Unix/README
//   Unix/<platform>/BinaryInfo.xml[.description], Unix/<platform>/Packages/<name>/...
//   with binaryPayloads: Windows/BinaryPayload32/..., Windows/BinaryPayload/...
//   with windowsBinarySetFolders: Windows/<binary set>/Setup.ini
//
// The package graph (the same ids on both families):
//   1 Core (needs a reboot); 2 Agent -> 1; 3 MediaAgent -> 1; 4 Console -> 2, 3 (a diamond);
//   5 Docs (SkipDownload); 6 Tools -> 5; 7 Extras -> 1902 (1902's own entry is ignored);
//   8 Database -> ThirdParty 10001 (OEM files) and 6001 (SqlServer, with an MSSQL folder);
//   1902 Legacy -> 1; then `extraPackages` generated packages from 100 on, each depending on the
//   one before it and on the one at half its offset.
// The broken form adds a dependency loop (2 -> 4) and a binary whose path leaves the media.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace samplemedia {

struct SampleMediaOptions {
    int extraPackages = 4;        // generated packages beyond the fixed graph
    int binariesPerPackage = 2;   // binaries of each own package
    bool crlf = true;             // description documents with CR LF line ends
    int unixOsId = 16;            // the Unix platform folder: the OS table's name of this id
    int unixBsId = 16;            // that platform's binary-set id
    int windowsBsId = 3;          // the Windows binary set (= the Windows OS id)
    bool dependencyLoop = false;  // broken form: 2 -> 4 closes a loop
    bool hostilePath = false;     // broken form: a binary named "..\..\outside.txt"
    bool oemInfo = true;          // write Unix/OEMInfo.xml
    // write the Windows install payloads: Windows/BinaryPayload32 (32-bit) and
    // Windows/BinaryPayload (64-bit), one setup program and one data file each
    bool binaryPayloads = false;
    // the Windows binary-set media folders to write, each Windows/<name>/Setup.ini: what the
    // reduced media of a remote cache require for each binary set it syncs
    std::vector<std::string> windowsBinarySetFolders;
};

struct SampleMediaManifest {
    std::string windowsRoot;                              // root + "/Windows"
    std::string unixRoot;                                 // root + "/Unix"
    std::string unixPlatform;                             // the Unix platform folder name
    std::vector<std::string> files;                       // every file written, relative to root
    std::map<uint32_t, std::vector<uint32_t>> dependsOn;  // own-package dependencies
    std::vector<uint32_t> packageIds;                     // every own package id, ascending
};

// Writes the media below `root` (created when missing). False with the reason in `error` when a
// file cannot be written; what was written stays.
bool WriteSampleMedia(const std::string& root, const SampleMediaOptions& options,
                      SampleMediaManifest& manifest, std::string& error);

}  // namespace samplemedia
