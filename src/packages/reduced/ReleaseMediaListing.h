// The files one OS of a media-layout release (release ids 16 and above) needs for a package set,
// all as media files relative to the release's media folder: the install-media files of the
// packages and of the packages they depend on, then the loose updates, update packs and installer
// files of the OS's "LooseUpdates" folder with their loose-update prefix.
#pragma once

#include <string>
#include <vector>

#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "platform/version/SPVersion.h"

class QDUpdateCache;

namespace upd::packages {

struct ReleaseMediaRequest {
    std::string location;  // the media folder, or the OS's "LooseUpdates" folder below it
    int osId = 0;
    int bsId = 0;
    // With `installJob` the named update pack, or without a name the loose updates, are listed;
    // without it (a cache sync) the loose updates and every update pack.
    bool installJob = false;
    std::string packName;
};

// Appends to `mediaFiles` and appends the dependent packages to `packages`. True also when the
// OS's payload folder holds nothing (nothing is listed then); false, logged through the cache
// object, when a listing fails (what was appended stays, and the result is unusable).
bool ListReleaseMediaFiles(QDUpdateCache& cache, const ReleaseMediaRequest& request, _SPVersion& sp,
                           std::vector<UpdatePatches::PackageDesc>* packages,
                           std::vector<UpdatePatches::BinaryV11>* mediaFiles);

}  // namespace upd::packages
