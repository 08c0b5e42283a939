// Rules that every member of the update cache applies to a cache listing.
#pragma once

#include <algorithm>

#include "platform/base/ReleaseLayout.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/records/CacheListing.h"

namespace cache {

// Whether an entry of a release has contents: for release ids above 15 additional updates or a
// service-pack major of 0 or more; for the older releases additional or service-pack updates.
inline bool EntryHasContents(int releaseId, const UpdatesForOS& entry) {
    if (!entry.m_additionalUpdates.empty()) {
        return true;
    }
    return platform::base::IsSideBySideRelease(releaseId) ? entry.m_spVersion.getMajorNum() >= 0
                                                          : !entry.m_spUpdates.empty();
}

// The number of OS entries a release uses: 14 for release ids 1 to 14, else all 35.
inline int OSEntriesOf(int releaseId) {
    return std::min(GetNumOSForRelease(releaseId), kOSTypeCount);
}

}  // namespace cache
