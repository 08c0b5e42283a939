// The install-media computation that the cache's file lists use for release ids 16 and above. It
// belongs to the install-media package cache, a subsystem built on top of this one: that
// subsystem hands its computation in here when the library loads (or a test does), so that this
// subsystem never links upward. Without it, every list that needs install media fails (logged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"

namespace upd::cache {

// Media location, OS id, binary-set id, job id, package ids (in and out, closed over their
// dependencies), media files (appended; path in slash form relative to the location), flag.
using MediaFileLister = bool (*)(std::string, int, int, uint64_t, std::vector<uint32_t>&,
                                 std::vector<UpdatePatches::BinaryV11>&, bool);

void SetMediaFileLister(MediaFileLister lister);
MediaFileLister GetMediaFileLister();

}  // namespace upd::cache
