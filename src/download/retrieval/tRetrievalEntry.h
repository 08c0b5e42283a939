// The per-side records of a software retrieval: the result of one side in one component type.
// The context of a walk over service-pack folders (tRetrievalVersion) is the one the walk's
// callback reads, from src/shared/records/RetrievalRecords.h.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/version/FullVersion.h"
#include "src/shared/records/RetrievalRecords.h"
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
    // What the side lacks in the cache, as its check found it: every file to fetch, those the
    // free space had no room for included (they are not among the pending files), and their size
    // in bytes. Set once the check work has ended.
    uint64_t neededFiles = 0;
    uint64_t neededBytes = 0;
};

// The result records of one component type, by side.
using tRetrievalEntries = std::map<tRetrievalSide, tRetrievalEntry>;

}  // namespace nPatchDownload
