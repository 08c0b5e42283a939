// The per-side records of a software retrieval: the result of one side in one component type,
// and the context of a walk over service-pack folders.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/version/FullVersion.h"
#include "src/shared/records/tRetrievalSide.h"

namespace nPatchDownload {

struct tRetrievalEntry {
    // 0 while the side is sound, otherwise the status that marked it.
    int32_t status = 0;
    // Set by the check work: 1 means that updates already in the cache are fetched again.
    int32_t redownload = 0;
    std::vector<UpdatePatches::BinaryV11> pendingFiles;    // still needed by the side
    std::vector<UpdatePatches::BinaryV11> retrievedFiles;  // fetched for the side
    std::vector<UpdatePatches::BinaryV11> computedFiles;   // every file the check looked at
};

// The result records of one component type, by side.
using tRetrievalEntries = std::map<tRetrievalSide, tRetrievalEntry>;

// The context of a walk over service-pack folders (CPatchInstallCommon::servicePackNameMatch).
struct tRetrievalVersion {
    FullVersion current;                // what the walk compares against
    FullVersion previous;               // the highest service-pack folder found below `current`
    FullVersion latest;                 // the highest service-pack folder found otherwise
    std::vector<FullVersion> versions;  // every service-pack folder found, in walk order
};

}  // namespace nPatchDownload
