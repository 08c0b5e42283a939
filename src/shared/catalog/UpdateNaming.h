// Naming rules of service packs and updates, the update-name prefixes of the Windows kinds, and
// the package-id ranges with a special meaning. The returned prefixes point into the process-wide
// tables of UpdateTables.h.
#pragma once

#include <string>

#include "platform/base/Export.h"
#include "src/shared/catalog/UpdateEnums.h"

// Whether a service-pack or update file or folder name follows the grammar:
//   service pack  "SP" <major digits> <minor>   (".exe" added on the remote site)
//   update        <OS prefix> "_" <name> "_" <id>   (".exe" added on the remote site)
// Names become folder names that are joined, copied and deleted, so a name holding "/", "\" or
// ".." is refused as well. A refused name is logged with the reason and gives false.
UPD_EXPORT bool isUpdateFileStrValid(const char* name, UPDATETYPE type, UPDATE_FILE_LOC location);

// Whether the text is the short name or the newer-naming prefix of an operating system other than
// ids 0 and 5. Nothing is accepted before SetOSTypesInfo has run.
UPD_EXPORT bool isOSShortNameInList(const char* name);

// Whether the text is a package id: decimal digits only, above 0. The value is stored whenever
// the text is all digits and fits an int.
UPD_EXPORT bool IsSIMPkgIDValid(const char* text, int& packageId);
// Third-party packages: ids 6000..7000.
UPD_EXPORT bool IsThirdPartyPackage(int packageId);
// Database-related packages: ids 801..899.
UPD_EXPORT bool IsDBRelatedPackage(int packageId);

// False when the path belongs to release 7.0.0 or 8.0.0 (a leading "7.0.0" or "8.0.0" component,
// or such a component after a "/"), whose Windows updates use the table's short names.
UPD_EXPORT bool Use900DirNames(const char* path);
// Windows update-name prefixes for a path: the newer names ("Win32", "WinX64", "WinIA64") for a
// null path or one for which Use900DirNames is true, else the short names.
UPD_EXPORT const char* GetWin32Prefix(const char* path);
UPD_EXPORT const char* GetWinX64Prefix(const char* path, bool unused = false);
UPD_EXPORT const char* GetWinIA64Prefix(const char* path, bool unused = false);

// The path component after the first "/Unix/" component that has a non-empty successor;
// "nounix" when there is none or the path is null.
UPD_EXPORT std::string ExtractUnixFlavor(const char* path);
