// The service-pack level that a software cache holds for one release and operating system, read
// from the multi-cache information (GetPatchMultiCacheInfo) as a FullVersion.
#pragma once

#include <cstdint>

#include "platform/base/Export.h"
#include "platform/version/FullVersion.h"

// True when the cache (its client id; 2 is the central server's own cache) has a row for the
// release, operating system and cache level, and `version` was set from it: the service pack
// from its highest-SP text and transaction id, the update pack from its number and friendly name.
// False otherwise, with `version` unchanged. `askingClientId` names the client the information
// is for (0 for none) and is passed to the procedure as 32 bits.
UPD_EXPORT bool GetSWCacheInfo(int clientId, int releaseId, int osId, FullVersion& version,
                               int cacheLevel, int64_t askingClientId);
