// The one place where a client's binary set (the build of the suite installed on it) is mapped to
// the update operating-system id under which its updates are kept in the caches (PatchUpdateOS).
//
// Two generations of update OS ids live side by side: releases with a release id below 15 use the
// old ids (column UpdateOSID, at most 14 operating systems per release), releases from 15 on the
// new ids (column NewUpdateOSID, the 35 rows of OSTypesInfo). Update OS id 0 means unknown; ids 1
// to 4 are Windows and Netware, every id above 4 is Unix (the download engine draws its own line
// above 5; these functions never do).
//
// The functions are the bodies of the update server's members of the same names: the server calls
// them with its own log, so that their lines carry the server's job id. They keep no state, read
// PatchUpdateOS once per call outside any transaction, and may run on any thread.
//
// Results, for every function below:
//   - a row for the binary set: `osId` is the mapped id and `isUnix` is (osId > 4);
//   - no row: `osId` keeps the value the caller passed in and `isUnix` is computed from it, so a
//     caller that needs "unknown" in that case sets osId to 0 first;
//   - a database error: `osId` is 0 (unknown), a warning is logged and `isUnix` is not written.
#pragma once

#include "platform/base/ReleaseLayout.h"

class EvDebug;

namespace upd::db {

// Whether clients of this release are mapped through the new ids (release id 15 and above).
constexpr bool UsesNewUpdateOsIds(int releaseId) {
    return !platform::base::IsOlderRelease(releaseId);
}

// The new update OS id of the binary set (NewUpdateOSID). Log tag "[GetOsIdFromBSId]".
void GetOsIdFromBSId(EvDebug& log, int bsId, int& osId, bool& isUnix);

// The old update OS id of the binary set (UpdateOSID). Log tag "[GetOldOsIdFromBSId]".
void GetOldOsIdFromBSId(EvDebug& log, int bsId, int& osId, bool& isUnix);

// GetOsIdFromBSId on the binary set. The client's own operating-system id (`clientOsId`) and the
// last argument are accepted for the callers' sake and change nothing: the mapping is made from
// the binary set alone.
void GetOsIdFromSimOrBSId(EvDebug& log, int clientOsId, int& osId, int bsId, bool& isUnix, int);

// The mapping that fits a client of the release: old ids below release id 15, new ids from 15.
void GetOsIdFromBSIdForRelease(EvDebug& log, int releaseId, int bsId, int& osId, bool& isUnix);

}  // namespace upd::db
