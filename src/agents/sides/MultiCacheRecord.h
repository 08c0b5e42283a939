// The multi-cache record of one cache, release, operating system and cache level (procedure
// GetPatchMultiCacheInfo), as the side and service-pack questions of the update agent read it.
#pragma once

#include <string>

#include "src/db/procedures/agents/GetPatchMultiCacheInfo.h"

namespace upd::agents {

// The release whose multi-cache records the side questions read.
inline constexpr int kMultiCacheRelease = 16;

// Reads the record of the cache `uaClientId` (release 16) with read-uncommitted isolation.
// Returns 0 with the record in `record`, 100 when there is none, else the database status (1000).
int LookupMultiCacheRecord(int uaClientId, int osId, int cacheLevel, int clientId,
                           GetPatchMultiCacheInfo_t& record);

// The service-pack folder name of a record: "SP{highest SP text}_{transaction id}_R{revision}".
std::string ServicePackFolderName(const GetPatchMultiCacheInfo_t& record);

}  // namespace upd::agents
