// Which versions the side-by-side central cache holds for an operating system, found on disk
// through the folder-structure reader: the update server's members GetAllPathsFromCache,
// GetAllVersionFilePathsFromCache, FindMatchingOSesForVersionFile, GetOsToVersionFilesMap,
// GetFullVersionsInCacheForOS and GetSPVersionsInCacheForOS (declared with the class in
// src/server/QDPatchesUpdateDBServer.h), and the search step they share.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/suite/media/FolderStructKinds.h"

class EvDebug;
class FullVersion;
namespace QDInstallCommonUtils {
class IFolderStruct;
}

// Appends to `paths` every file that lies where the layout puts a file of kind `type` for the OS
// at `version` (an empty version: the reader's own), searched for by its name at the same depth
// below `mediaRoot`. Nothing is appended when the reader is null, the layout has no such file or
// the template does not lie below the media root.
//
// `searched`, when given, keeps the files each search found by file name and depth below
// `mediaRoot`: a listing over many OSes whose layouts put their file at the same name and depth
// (the version file of every OS of a family) then walks the cache once for all of them instead of
// once per OS, and appends what that walk found for each (each path once, as the search does). It
// must belong to one listing of one media root: it holds what the cache held when the walk was
// made.
using TargetSearches = std::map<std::pair<std::string, int>, std::vector<std::string>>;
void AddTargetPaths(std::vector<std::string>& paths, EvDebug& log,
                    const QDInstallCommonUtils::IFolderStruct* reader, UpdatePatches::FileType type,
                    const std::string& mediaRoot, const std::string& osName,
                    const FullVersion& version, TargetSearches* searched = nullptr);
