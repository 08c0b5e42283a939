// The agent row of a remote cache by the client that holds it. The sync-up driver
// (SyncupUpdateAgents) selects a remote cache by its agent row id (PatchUpdateAgentInfo.id), never
// by its client id; callers that know only the client id look the row id up here first.
#pragma once

// True with the id of the client's agent row when the client holds a remote cache that is not
// de-configured (the central server, client 2, has none here). False, `agentRowId` unchanged,
// when there is no such row or the database fails (logged).
bool GetUpdateAgentRowIdOfClient(int clientId, int& agentRowId);
