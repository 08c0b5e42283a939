// Orders of cache file records used where a list is reduced to one record per name.
#pragma once

#include <string>

#include "platform/msg/classes/UpdatePatchesFiles.h"

// Files by name in byte-wise order; a set under it holds one file per name.
struct isSPFileLessThan {
    bool operator()(const UpdatePatches::File& a, const UpdatePatches::File& b) const {
        return a.GetStringOr(UpdatePatches::File::kName) <
               b.GetStringOr(UpdatePatches::File::kName);
    }
};

// Media files by relative path in byte-wise order.
struct isMediaFilePathLessThan {
    bool operator()(const UpdatePatches::BinaryV11& a, const UpdatePatches::BinaryV11& b) const {
        return a.GetStringOr(UpdatePatches::BinaryV11::kPath) <
               b.GetStringOr(UpdatePatches::BinaryV11::kPath);
    }
};
