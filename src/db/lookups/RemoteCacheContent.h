// The content configuration of remote caches (update agents): which releases, operating systems
// and packages each holds, stored in the database as the XML of EVGui::PatchUAContentConfigs
// through the procedures GetPatchUAContentConfig and SetPatchUAContentConfig, and the helpers that
// merge configurations into lists and into the per-release file lists of a cache request.
//
// Two entries are the same entry when their uaClientId, RelId and osId are equal. Package-id
// texts are split at "," (empty items skipped) and written with a "," after every id.
//
// The functions keep no state; any thread may call them on its own objects.
#pragma once

#include <vector>

#include "platform/base/Export.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

// Reads the stored configuration of a remote cache (its client id) into `configs` and gives every
// entry with an operating system other than 0 the binary sets of that system. False when the
// database fails (the configuration is then left as it was), when the stored text is empty, or
// when it cannot be decoded; a failed read is never taken for an empty configuration.
UPD_EXPORT bool getPatchUAContent(int clientId, EVGui::PatchUAContentConfigs& configs);

// Hands the configuration to SetPatchUAContentConfig with an operation (1 store, 2 record the
// synced packages, 3 delete the cache's entries, 4 mark added packages invalid) and the optimal
// sync-up flag (1 unless "UpdateFlags" / "nPerformOptimalSyncup" is 0). True when the procedure
// ran and returned its row.
UPD_EXPORT bool setPatchUAContent(const EVGui::PatchUAContentConfigs& configs, int operation);

// Merges an entry into the list: a new entry is appended; the same entry takes the stronger
// package kind (0 < 2 < 3 < 1) and the union of the package lists (its own ids first), unless it
// already syncs all packages (1); binary sets missing from it are appended in every case.
// Always true.
UPD_EXPORT bool findAndInsertInUAContentConfigLst(EVGui::PatchUAContentConfigs* list,
                                                  const EVGui::PatchUAContentConfig& entry);

// Merges an entry into the file lists of a cache request under its release and operating system.
// An entry of kind 1 with an empty package list empties the packages of an existing release and
// OS (all packages). Always true.
UPD_EXPORT bool findAndInsertInFileForRelList(const EVGui::PatchUAContentConfig& entry,
                                              std::vector<UpdatePatches::FilesForRel>* fileLists);

// Whether the requested entry is configured, and whether its packages are all synced already.
// Flags are only set (or, for packages the synced list lacks, cleared) as the rules say;
// otherwise they keep their values. Always true.
UPD_EXPORT bool findInUAContentConfigLst(const EVGui::PatchUAContentConfigs& list,
                                         const EVGui::PatchUAContentConfig& requested,
                                         bool& configured, bool& allPackages);

// Sets `enabled` when some entry syncs packages (kind other than 0). Always true.
UPD_EXPORT bool isPackageSyncupEnabled(const EVGui::PatchUAContentConfigs& list, bool& enabled);
