// Helpers over the file lists of a remote-cache sync request: one UpdatePatches::FilesForRel per
// release, each with one FilesForOS per operating system and its install-media files. The entry
// of the central server's release may carry the name of the central server's service-pack folder
// and a flag marking that level. Files whose path contains "LooseUpdates" are loose updates; all
// others are package files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"

// The service-pack folder name of the first entry for the central server's release whose flag and
// folder name are both set and whose flag is not 0; "" when there is none.
std::string GetHVLevelSPFolderNameFromSyncRequest(
    const std::vector<UpdatePatches::FilesForRel>& filesForRel);

// Sets the flag to 1 in every entry for the central server's release whose folder name is set and
// equals `folderName` exactly. Always true.
bool SetHVLevelSPFlagInFilesToSync(std::vector<UpdatePatches::FilesForRel>& filesForRel,
                                   const std::string& folderName);

// Whether an entry whose folder name and flag are set, the flag not 0, holds a package file (the
// release is not tested).
bool CheckIfSyncHasHVSPLevelPackageFiles(std::vector<UpdatePatches::FilesForRel> filesForRel);

// Whether a file of any operating system of the release has a path without "LooseUpdates".
bool CheckIfSyncHasPackageFiles(UpdatePatches::FilesForRel filesForRel);

// Counts of the files of one operating system: first the package files, then the loose updates.
std::pair<uint64_t, uint64_t> GetPackageAndUpdatesFileCount(UpdatePatches::FilesForOS filesForOS);
