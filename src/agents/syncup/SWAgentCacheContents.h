// The contents of one remote software cache, read for the suite's other libraries.
#pragma once

#include "platform/base/Export.h"
#include "src/shared/records/CacheListing.h"

// Reads the listing of the remote cache of the update-agent row `agentId` (column id of
// PatchUpdateAgentInfo) over the legacy remote-cache request (operation 0) into `listing`. The
// central cache (client 2) is read from the central patch directory. False (logged) when the
// central server's host name or the agent row cannot be read, the cache path is empty (no
// request is sent) or the request fails.
UPD_EXPORT bool GetSWAgentCacheContents(int agentId, UpdatesAtCache& listing);
