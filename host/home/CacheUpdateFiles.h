// The update INI files a software cache holds below QDUpdates, per release folder: what
// 'upd-host sync-cache' sets against the records it stored, so that its summary counts every
// update file it left unrecorded under a reason it names.
//
//     releases up to 14  <OS folder>/Updates[/<OS>]/<update>/Config/update.ini
//                        <OS folder>/ServicePacks/SP<v>/Updates[/<OS>]/<update>/Config/update.ini
//     release 15         <OS>/Updates/<update>/Config/update.ini
//                        <OS>/ServicePacks/SP<v>/UpdateINI/<update>.ini
// The synchronisation records the updates of the newest service pack of each OS folder only (the
// highest SP<v> of its ServicePacks folder); those of the service packs below it are counted apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/home/CacheReleases.h"

namespace host {

struct ReleaseUpdateFiles {
    CacheReleaseFolder folder;
    uint64_t files = 0;                // every update INI file of the release folder
    uint64_t ofOlderServicePacks = 0;  // those of a service pack below the newest of its OS
};

// The update INI files of each QDUpdates folder of `folders` (side-by-side media hold none);
// links are not followed.
std::vector<ReleaseUpdateFiles> UpdateFilesOf(const std::filesystem::path& root,
                                              const std::vector<CacheReleaseFolder>& folders);

}  // namespace host
