// The one row of the download configuration (procedure PatchGetConfig), read the same way by
// every member that needs a column of it.
#pragma once

#include <cstdint>

#include "src/db/procedures/agents/PatchGetConfig.h"

namespace nPatchDownload {

class IPatchEvent;

// Runs `statement` (read uncommitted) for its one row. PATCH_STATUS_OK with the row in
// statement.getDataPtr(); PATCH_STATUS_DB_ERROR, logged on `sink` under `fn`, when there is no row
// or the database fails.
uint32_t ReadConfigRow(PatchGetConfig& statement, IPatchEvent& sink, const char* fn);

}  // namespace nPatchDownload
