// Helpers that the suite's other libraries call to translate between binary-set names, ids and Unix
// operating-system names, and to lay out the additional-package folders of a software cache. Each
// sets up the update server's log on the calling thread when the caller has none. Names given by
// the caller only ever reach the database as bound values.
#pragma once

#include <string>

#include "src/server/ServerExport.h"

// The binary-set id that the install media's Unix package description gives the Unix operating
// system; 0 when it is not found or anything on the way fails (logged). With the new download
// model the media are those of the central cache's service pack.
UPD_SERVER_EXPORT int GetBSIdFromUnixOSName(std::string osName);

// The processor name of a binary set, chosen by its id when the id is above 0, else by its name;
// with several rows the last one wins, with none `processorName` is left as it was. False only
// when the table cannot be read.
UPD_SERVER_EXPORT bool getProcNameForBsName(std::string& processorName, std::string bsName,
                                            int bsId);

// The id of the binary set of that name; -1 when there is none or the table cannot be read. Left
// untouched when the log cannot be set up.
UPD_SERVER_EXPORT void GetBsIdFromBsName(std::string bsName, int& bsId);

// Creates "AdditionalPackages/Win32/<folder>" and "AdditionalPackages/WinX64/<folder>" under the
// software cache for every Windows additional package (on a central server of release id 15 not
// for package 6002). A folder name that is not one plain folder name is refused and logged; a
// folder that cannot be created is passed over. False only when the log cannot be set up.
UPD_SERVER_EXPORT bool createAdditionalPackageFolders(std::string swCachePath);
