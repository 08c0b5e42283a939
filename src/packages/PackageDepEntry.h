// The working records of the media file set: one dependency-map entry per package id, the
// closure over that map, and the order of media files (by relative path).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "platform/base/Export.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"

struct packageDepEntry {
    int state = 0;  // 0 not visited, 1 being visited, 2 done
    bool isThirdParty = false;
    std::set<uint32_t> dependencies;
};

using PackageDepMap = std::map<uint32_t, packageDepEntry>;

// Adds the package and everything it depends on to `ownSet` or `thirdPartySet`, by each package's
// ThirdParty flag. 0 when done; -1 when a dependency loop was met (the entries on the loop stay
// in state 1). The walk keeps its own stack, so a deep chain cannot exhaust the thread's stack.
UPD_EXPORT int calculateClosure(int pkgId, PackageDepMap& depMap, std::set<uint32_t>& ownSet,
                                std::set<uint32_t>& thirdPartySet);

// Media files ordered by relative path, byte-wise.
struct isBinaryV11LessThan {
    bool operator()(const UpdatePatches::BinaryV11& a, const UpdatePatches::BinaryV11& b) const {
        return a.GetStringOr(UpdatePatches::BinaryV11::kPath) <
               b.GetStringOr(UpdatePatches::BinaryV11::kPath);
    }
};
