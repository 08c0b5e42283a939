// The process-wide tables of operating systems, releases and update types, exported for the
// suite's other libraries, and the functions that fill them.
//
// - OSTypesInfo, sFolders900 and sPrefixes900 are constants written once by SetOSTypesInfo.
//   Before that every row is empty (id 0, empty texts); callers fill them first.
// - ReleasesSupported holds the three supported releases, newest first. It is guarded by the
//   re-entrant lock that getHVReleaseInfoCS returns: hold it while reading the rows directly.
//   SetReleasesSupported fills it once from the database; SetReleasesSupportedOnClient from the
//   local product version while it is still empty (ReleaseTable.h).
// - UpdateTypesInfo holds {0, "ServicePacks"} and {1, "Updates"}, written by SetUpdateTypesInfo.
//
// The lookups over the tables are in OSTypeLookups.h and ReleaseTable.h.
#pragma once

#include <string>

#include "platform/base/CZuString.h"
#include "platform/base/Export.h"
#include "src/shared/catalog/UpdateTableTypes.h"

class QdCriticalSection;

extern UPD_EXPORT TK_OSType OSTypesInfo[kOSTypeCount];
// Folder name and update-name prefix of each operating system in the newer naming; rows 0 and
// 34 stay empty. (CZuString keeps the exported symbol names free of the standard library's ABI
// tag, so other libraries find them by these plain names.)
extern UPD_EXPORT CZuString sFolders900[kOSTypeCount];
extern UPD_EXPORT CZuString sPrefixes900[kOSTypeCount];
extern UPD_EXPORT TK_ReleaseInfo ReleasesSupported[kReleaseCount];
extern UPD_EXPORT TK_UpdateType UpdateTypesInfo[kUpdateTypeCount];

// Fills OSTypesInfo, sFolders900 and sPrefixes900 once per process; later calls return at once.
UPD_EXPORT void SetOSTypesInfo();
// Writes the two update-type rows. They are written once; later calls find them in place.
UPD_EXPORT void SetUpdateTypesInfo();
// The lock that guards ReleasesSupported; re-entrant for its holder.
UPD_EXPORT QdCriticalSection* getHVReleaseInfoCS();

// Whether the operating-system tables, respectively the update-type table, have been written.
// Readers that find false treat the table as empty rows without touching it.
UPD_EXPORT bool IsOSTypesInfoSet();
UPD_EXPORT bool IsUpdateTypesInfoSet();
