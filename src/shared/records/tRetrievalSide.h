// One side of a cache or download: an operating system at one full version.
#pragma once

#include <cstdint>
#include <set>

#include "platform/version/FullVersion.h"

namespace nPatchDownload {

struct tRetrievalSide {
    int32_t osId = 0;
    FullVersion version;
    // Attached by the download engine per operating system; takes no part in the order.
    std::set<int32_t> ids;

    // By version (every field, compare kind 3), then by OS id. Sides that differ only in their
    // id sets are equal.
    bool operator<(const tRetrievalSide& other) const {
        const int c = version.Compare(other.version, FullVersion::eCompareAll);
        if (c != 0)
            return c < 0;
        return osId < other.osId;
    }
};

}  // namespace nPatchDownload
