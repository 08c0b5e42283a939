// Internal: writing the rows of PatchMultiCache, one per cache (client), release and operating
// system, shared by the procedures that record what a cache holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/schema/DBProcedureRegistry.h"

namespace platform::db::procedures::clientcache {

struct MultiCacheRow {
    int64_t clientId = 0;
    int64_t releaseId = 0;
    int64_t osId = 0;
    std::string highestSP;                  // the service pack's short text ("24a")
    std::optional<std::string> addUpdates;  // unset: an existing row keeps its own
    std::optional<int64_t> isSPValid;       // unset: an existing row keeps its own, a new one 1
    int64_t spVersionId = 0;                // PatchSPVersion.id, 0 when not known
};

// A row of (client, release, OS) naming a service pack; the other fields as above.
MultiCacheRow SideRow(int64_t clientId, int64_t releaseId, int64_t osId, std::string highestSP);

// Replaces the row(s) of (client, release, OS), or adds one. False on a database error.
bool UpsertMultiCacheRow(DBProcedureCall& call, const MultiCacheRow& row);

// The update numbers of loose-update file paths: in every path, the folder right below a folder
// named "LooseUpdates" or "Updates" (any case), when the file lies inside it, names an update
// ("..._<number>"). The distinct numbers in the order first met, joined by ",".
std::string UpdateNumbersOfPaths(const std::vector<std::string>& paths);

}  // namespace platform::db::procedures::clientcache
