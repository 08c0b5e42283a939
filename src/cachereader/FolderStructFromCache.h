// Reading the central software cache through its folder-structure description: the update
// server's member GetFolderStructFromCache (declared with the class in
// src/server/QDPatchesUpdateDBServer.h) and the staging-cache path of a regular-cache path.
#pragma once

#include <string>

#include "src/server/ServerExport.h"

class EvDebug;

// Turns a regular-cache path into the matching staging-cache path: the first "QDMedia" becomes
// "QDMedia-Staging". A path that already holds "QDMedia-Staging", or holds no "QDMedia", stays.
UPD_SERVER_EXPORT void GetStagingCachePath(std::string& path, EvDebug& log);
