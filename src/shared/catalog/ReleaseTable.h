// Filling and reading the release table ReleasesSupported (UpdateTables.h). Every function here
// takes the table's lock (getHVReleaseInfoCS) for its own duration; the lock is re-entrant, so a
// caller may hold it over several lookups.
#pragma once

#include <string>
#include "platform/base/Export.h"

// Fills the table once from the database (ReleaseRowSource.h): the catalogue's rows, newest
// first, as three-part names ("11.0" and "11" become "11.0.0"). True when the table is filled,
// now or earlier; false after a database failure or a malformed row, and a later call tries again.
UPD_EXPORT bool SetReleasesSupported();
// Fills the table from the local product version when row 0 is still empty: the local release
// and the two before it, or releases 11, 10 and 9 when the version cannot be read.
UPD_EXPORT void SetReleasesSupportedOnClient();
// Empties the table and forgets that it was filled, so the next Set call fills it afresh.
UPD_EXPORT void ClearReleasesSupported();

// The product version as stored in the settings ("sProductVersion"); false when it cannot be read.
UPD_EXPORT bool GetProductVersionOfClient(std::string& version);
// The local release number: the product version's text before its first "."; false when there
// is none.
UPD_EXPORT bool GetRelNumOfClient(std::string& releaseNumber);

// The release id of row 0..2; 0 outside.
UPD_EXPORT int GetRelIdFromIndex(int index);
// The release name of row 0..2; "" outside.
UPD_EXPORT std::string GetNameFromIndex(int index);
// The name of the first row with that release id; "" when none.
UPD_EXPORT std::string GetRelNameFromId(int releaseId);
// The id of the first row whose name equals `name` exactly; -1 when none.
UPD_EXPORT int GetRelIdFromName(const std::string& name);
// The index of the first row with that release id; -1 when none.
UPD_EXPORT int GetIndexForRelId(int releaseId);
