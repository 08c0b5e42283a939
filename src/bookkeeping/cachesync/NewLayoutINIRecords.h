// The update records of one release (16 and above) and OS of the central cache: which package,
// update and update-pack folders each version of the OS holds, handed to the cache update of the
// new download model.
//
// A side the cache does not hold (SideFolder.h: its OS folder holds the mark of an incomplete
// download) is left out and its content row, if an earlier record left one, is taken out with
// it: the download that failed it kept what arrived for the next run, and recorded as held the
// side would be installed and synced to remote caches from incomplete media.
#pragma once

#include <string>
#include <vector>

class CQDPatchesUpdateDBServer;

namespace upd::bookkeeping {

// What one OS's records took in: how many of its versions were recorded, and the sides left out
// as incomplete ("SP10_4305_R2 WinX64").
struct NewLayoutSides {
    int recorded = 0;
    std::vector<std::string> incomplete;
};

// Probes the folders of every version of the OS found in the cache through the server's
// folder-structure reader and records the sides found with NewSyncCacheInDB (in a transaction
// of its own), all but those marked incomplete, which go into `sides` and whose content rows the
// same transaction removes. False (logged) when the server has no reader, the versions cannot be
// listed or the cache update fails. `releaseId` only goes into the log.
bool StoreNewLayoutINIRecords(CQDPatchesUpdateDBServer& server, int releaseId, int osId,
                              NewLayoutSides& sides);

}  // namespace upd::bookkeeping
