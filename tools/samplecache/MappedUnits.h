// The units that carry install maps, shared by the kinds that write them ("16", and "15" with
// installMaps): an update folder with its map and updatesChecksum.txt, a cumulative update pack,
// and the installer files with InstallFileCheckSum.xml. Each map's ".description" holds its
// checksum text (ChecksumFiles.h); the binary sets the maps list come from MapBinarySets.
#pragma once

#include <string>
#include <vector>

#include "tools/samplecache/InstallMapXml.h"
#include "tools/samplecache/SampleWriter.h"

namespace samplecache {

// The release, OS and service pack ("" for none) a unit belongs to.
struct UnitSide {
    int releaseId;
    int osId;
    std::string sp;  // service-pack major as text
};

// The binary sets an install map lists for the OS: Options().binarySetIds, or for a pack's map
// Options().packBinarySetIds when given; the OS id when none are.
std::vector<int> MapBinarySets(const SampleOptions& options, int osId, bool pack);

// An update folder with its binaries and Config/update.ini, and with `withMap` its install map
// (Config/UpdateFileInstallMap.xml) and updatesChecksum.txt.
MapUpdate WriteMappedUpdate(SampleWriter& writer, const UnitSide& side, const std::string& folder,
                            const std::string& name, bool withMap);

// The cumulative update pack "CU<number>" below `packsFolder`: its configuration files, its own
// loose updates (Updates/<update>, each with its map) and its install map.
void WriteCumulativePack(SampleWriter& writer, const UnitSide& side, const std::string& packsFolder,
                         int number);

// Installer/setup<i> below `folder` and the folder's InstallFileCheckSum.xml listing them.
void WriteInstallerFiles(SampleWriter& writer, int osId, const std::string& folder);

}  // namespace samplecache
