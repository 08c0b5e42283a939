// The update records of one release (16 and above) and OS of the central cache: which package,
// update and update-pack folders each version of the OS holds, handed to the cache update of the
// new download model.
#pragma once

class CQDPatchesUpdateDBServer;

namespace upd::bookkeeping {

// Probes the folders of every version of the OS found in the cache through the server's
// folder-structure reader and records the sides found with NewSyncCacheInDB (in a transaction
// of its own). False (logged) when the server has no reader, the versions cannot be listed or the
// cache update fails. `releaseId` only goes into the log.
bool StoreNewLayoutINIRecords(CQDPatchesUpdateDBServer& server, int releaseId, int osId);

}  // namespace upd::bookkeeping
