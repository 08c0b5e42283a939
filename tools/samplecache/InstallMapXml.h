// The install maps of kind "16" in the system's XML message form (one element per message named
// after its class, scalar fields as attributes, objects and lists as child elements named after
// the field). The class and field names used are kept together in InstallMapXml.cpp.
#pragma once

#include <string>
#include <vector>

#include "tools/samplecache/SampleWriter.h"

namespace samplecache {

struct MapUpdate {
    std::string name;
    std::vector<WrittenFile> configFiles;  // relative to the update folder
    std::vector<WrittenFile> binaries;     // relative to the update folder, with package ids
};

// UpdatePatches::SingleUpdate: name, configuration files, binaries by binary set and package
// (every binary set holds all the binaries).
std::string SingleUpdateXml(const MapUpdate& update, const std::vector<int>& binarySetIds);
// UpdatePatches::CumulativeUpdatePack: name, configuration files, the contained updates.
std::string CumulativeUpdatePackXml(const std::string& name,
                                    const std::vector<WrittenFile>& configFiles,
                                    const std::vector<MapUpdate>& updates,
                                    const std::vector<int>& binarySetIds);
// UpdatePatches::ServicePack: configuration files and the contained updates.
std::string ServicePackXml(const std::vector<WrittenFile>& configFiles,
                           const std::vector<MapUpdate>& updates,
                           const std::vector<int>& binarySetIds);
// UpdatePatches::InstallFiles: the installer files with their checksums.
std::string InstallFilesXml(const std::vector<WrittenFile>& files);

}  // namespace samplecache
