// Reading the agent row of the client that holds a remote cache: the sync-up driver selects a
// cache by its agent row id, callers that know the client id read the row first.
#pragma once

#include <string>

#include "src/db/cursors/GetPatchUpdateAgentInfo.h"

// Reads the agent row of client `clientId` (cursor GetPatchUpdateAgentInfo with the client id and
// 1), the password column in its stored form: DB_SUCCESS with the row, DB_NODATA when the client
// holds no agent, else the database status with the engine's text in `error`.
int ReadAgentRowOfClient(int clientId, GetPatchUpdateAgentInfo_t& row, std::string& error);
