// The component types of a software retrieval: what one component retrieval fetches per version.
#pragma once

#include <cstdint>

namespace nPatchDownload {

enum ePatchTypeSupported : int32_t {
    ePatchTypePackages = 1,            // the install media of a service pack ("Feature Release")
    ePatchTypeUpdates = 2,             // updates (hotfixes)
    ePatchTypeCUPacks = 3,             // cumulative update packs ("Maintenance Release")
    ePatchTypeAppliancePatches = 101,  // appliance operating-system patches
};

}  // namespace nPatchDownload
