// Internal: storing the INI facts of updates (UpdatePatches::PatchInformation) as PatchINI rows,
// one per release, operating system and update number.
#pragma once

#include <cstdint>

#include "platform/db/DBProcedureRegistry.h"

class CNMessageBase;

namespace platform::db::procedures::clientcache {

// Adds or replaces the row of one update. The update is found by its number (field 2, else the
// number in its name), or by its name when it has none; a message with neither fails. Its
// service-pack text, unless empty or "0", joins the row's Servicepacks list (comma-separated,
// each service pack once). Obsoletes and Requires of an existing row are kept.
bool StorePatchInformation(DBProcedureCall& call, int64_t releaseId, int64_t osId,
                           const CNMessageBase& info);

}  // namespace platform::db::procedures::clientcache
