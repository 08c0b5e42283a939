// The Windows appliance configuration as the check takes it: loaded whole and refused when a
// patch file it names would lie outside the appliance folder (the paths become files of the cache
// and names in the remote caches' lists).
#pragma once

#include <cstdint>
#include <string>

class EvDebug;
namespace UpdatePatches {
class QDApplianceOSPatches;
}

namespace nPatchDownload::appliance {

// Loads `file` into `config`: 0, or PATCH_STATUS_FILE_ERROR for a file that does not load or
// names a patch file outside the appliance folder (logged).
uint32_t LoadWindowsApplianceConfig(const std::string& file,
                                    UpdatePatches::QDApplianceOSPatches& config, EvDebug& log);

}  // namespace nPatchDownload::appliance
