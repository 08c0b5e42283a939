// Lookups between the numbers and names of the software catalogue: binary sets and their update
// operating systems (PatchUpdateOS), binary-set names (simBinarySet) and package names
// (simPackage). Each builds its own statement without a transaction, logs to the process's
// default log and never throws. Results: true for success; on failure the out-arguments are left
// as the caller set them (lists keep what they held).
#pragma once

#include <string>
#include <vector>
#include "platform/base/Export.h"

// The update OS id of a binary set: NewUpdateOSID when `newUpdateOS` is set, else UpdateOSID.
// False when the binary set has no row or the database fails.
UPD_EXPORT bool getOsIdForBSId(int bsId, int& osId, bool newUpdateOS);

namespace upd::db {

// What a look-up of a binary set in PatchUpdateOS found.
enum class BSOsIdLookup {
    Found,  // `osId` holds the row's id
    NoRow,  // no row for the binary set; `osId` unchanged
    Error,  // the read ended with a database error (logged); `osId` unchanged
};

// The one reader of PatchUpdateOS by binary set, behind getOsIdForBSId and the update server's
// mappings (BinarySetOsMap.h), which tell a missing row from a database error.
BSOsIdLookup LookUpOsIdForBSId(int bsId, int& osId, bool newUpdateOS);

}  // namespace upd::db

// Appends the binary-set ids (ascending) whose NewUpdateOSID is one of `osIds`. False only when
// the database fails; an empty `osIds` asks nothing and answers true at once.
UPD_EXPORT bool getBsidForOsIdLst(std::vector<int> osIds, std::vector<int>& bsIds);

// Appends each NewUpdateOSID of PatchUpdateOS (other than 0) that OSTypesInfo marks supported
// and the list does not hold yet. False only when the database fails.
UPD_EXPORT bool getNewOsIdList(std::vector<int>& osIds);

// The package's Name. False when there is no such package or the database fails.
UPD_EXPORT bool GetPackageNameFromId(int packageId, std::string& name);

// The binary set's name. False when there is no such binary set or the database fails.
UPD_EXPORT bool getBsNameForBsid(int bsId, std::string& name);
