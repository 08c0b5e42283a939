// Lookups over the operating-system and update-type tables (UpdateTables.h). They take no lock:
// the tables are written once. Before SetOSTypesInfo (respectively SetUpdateTypesInfo) has run they
// answer as for a table of empty rows: only the empty name is found, as id 0.
#pragma once

#include <list>
#include <string>
#include <vector>
#include "platform/base/Export.h"

// Id of the first row whose name equals `name` exactly; -1 when none.
UPD_EXPORT int GetOSIdFromName(const std::string& name);
// The row's name inside the table; null when no row has that id.
UPD_EXPORT const char* GetOSNameFromId(int osId);
// Id of the first row, from 1 up, whose name begins the binary-set name; -1 when none. The generic
// vendor rows come first, so "linux-x8664..." gives 9 ("linux") and "Windows64..." gives 1.
UPD_EXPORT int GetOsIdFromBSName(const std::string& bsName);
UPD_EXPORT bool FindOsInList(int osId, const std::list<int>& osIds);
UPD_EXPORT bool FindOsInList(int osId, const std::vector<int>& osIds);
// Unix in the update tables: ids above 4. (The download engine's CPatchInstallCommon::IsUnix
// draws the line above 5 instead.)
UPD_EXPORT bool IsUnix(int osId);
UPD_EXPORT bool isUnixBsId(int bsId);
// How many OS ids a release covers: 14 (ids 0..13) for a release id other than 0 up to 14,
// else all 35.
UPD_EXPORT int GetNumOSForRelease(int releaseId);
// "Windows" for platform family 1, "Unix" for any other family.
UPD_EXPORT const char* GetMainOsName(int platformFamily);
// "Win32", "WinIA64" or "WinX64" for OS ids 1, 2 and 3; "" otherwise.
UPD_EXPORT const char* GetCPUFolderName(int osId);
// "BinaryPayload32" for 1, "BinaryPayload" for 3, else the row's name ("" for an unknown id).
UPD_EXPORT const char* GetBinaryPayloadNameForOS(int osId);
// The application type of an old per-vendor Unix row (ids 6..13) for application type 1;
// otherwise the application type unchanged.
UPD_EXPORT int GetApptypeForOS(int appType, int osId);

// Id of the update type with exactly that name; -1 when none.
UPD_EXPORT int GetUtypeIdFromName(const std::string& name);
// The update type's name inside the table; null when none.
UPD_EXPORT const char* GetUtypeNameFromId(int id);
