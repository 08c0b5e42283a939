// The agent row of a remote cache by the client that holds it. The sync-up driver
// (SyncupUpdateAgents) selects a remote cache by its agent row id (PatchUpdateAgentInfo.id), never
// by its client id; callers that know only the client id look the row id up here first.
#pragma once

#include <string>

#include "src/db/cursors/GetPatchUpdateAgentInfo.h"

// True with the id of the client's agent row when the client holds a remote cache that is not
// de-configured (the central server, client 2, has none here). False, `agentRowId` unchanged,
// when there is no such row or the database fails (logged).
bool GetUpdateAgentRowIdOfClient(int clientId, int& agentRowId);

// Reads the agent row of client `clientId` (the cursor with the client id and 1), de-configured or
// not, the password column in its stored form: DB_SUCCESS with the row, DB_NODATA when the client
// holds no agent, else the database status with the engine's text in `error`.
int ReadAgentRowOfClient(int clientId, GetPatchUpdateAgentInfo_t& row, std::string& error);
