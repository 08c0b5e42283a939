// The integrity of the service packs of an older-release remote cache (release id 14 or lower),
// as the remote cache reports it after a sync-up, stored in the cache's PatchMultiCache rows:
// IsSPValid (1 valid, 2 blank: no service pack where the release has one elsewhere, or what the
// stored procedure SetSPIntegrityFlag writes from the report) and HighestSP.
//
// Free functions without state; each call uses its own database bindings outside any
// transaction. Called on the sync-up thread of one remote cache, under that cache's lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/Export.h"
#include "platform/version/SPVersion.h"
#include "src/shared/records/CacheListing.h"

// Stores the integrity report `listing` for the remote cache of client `clientId`: resets every
// row of the client to valid, adds blank rows for sides without a service pack
// (SetMissingSPInfo), then stores each side of the releases 1 to 14 through SetSPIntegrityFlag
// (never the shared Unix folder, OS index 5). False (logged) when a side could not be stored;
// the sides after it are then not written and what was written stays.
UPD_EXPORT bool UpdateSPIntegrityFlag(int clientId, UpdatesAtCache listing);

// For the row of release `releaseId` in `listing` that has a valid service pack on some OS:
// writes a blank row for each needed non-Unix OS without a service pack, and for each needed
// Unix OS without one when the shared Unix folder has none either. Failures are logged; true.
UPD_EXPORT bool SetMissingSPInfo(int clientId, int releaseId, UpdatesAtCache& listing);

// Marks the side (client, release, OS) blank in PatchMultiCache: IsSPValid 2 and an empty
// HighestSP, inserting the row when there is none. False (logged) when it cannot be written.
UPD_EXPORT bool SetBlankSPInPatchMultiCache(int clientId, int releaseId, int osId);

// For each release row i of `listing` (OS ids 1 up to the release's OS count), the highest
// complete service pack by major and minor number into highest[i]; a default _SPVersion where
// there is none. True.
UPD_EXPORT bool getSPInfoIfAnySPPresentAtCache(UpdatesAtCache& listing,
                                               std::array<_SPVersion, kReleaseCount>& highest);

// Append to `out`, in input order, the ids of `osIds` from 1 to 34 that are Unix, respectively
// are not; other ids go to neither. `out` is not cleared. True.
UPD_EXPORT bool getUnixOSTypesFromList(const std::vector<int32_t>& osIds,
                                       std::vector<int32_t>& out);
UPD_EXPORT bool getNonUnixOSTypesFromList(const std::vector<int32_t>& osIds,
                                          std::vector<int32_t>& out);
