// Housekeeping of files in a folder.
#pragma once

#include <cstdint>

#include "platform/base/CZuError.h"

class FXFile {
  public:
    // What DeleteMatchingFilesOlderThan removes: bit 0 files (and symbolic links), bit 1 folders
    // (with their contents).
    enum Kind { kFiles = 1, kFolders = 2, kFilesAndFolders = 3 };

    // Removes the entries of the folder (not below it) whose names match the glob and whose
    // modification time is before `cutoff` (seconds since the epoch). Every entry is tried; the
    // first failure is returned. A folder that does not exist has nothing to remove.
    static CZuError DeleteMatchingFilesOlderThan(const char* folder, const char* pattern,
                                                 int64_t cutoff, int kind);
};
