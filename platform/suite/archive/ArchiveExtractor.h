// Extraction of an archive (any format libarchive reads: 7z, zip, tar with its compressions) into a
// folder, with every entry confined to that folder.
//
// The archive is read twice. The first pass reads every header and decides where each entry goes;
// an entry that would land outside the destination (absolute name, "..", a link whose target leaves
// the folder), a device or pipe entry, or a damaged archive fails the whole extraction before
// anything is written. The second pass writes. Folders are walked with O_NOFOLLOW from the
// destination, so no symbolic link, whether it came with the archive or was there before, carries
// a write out of the destination.
//
// The bytes an extraction writes are bounded, so that a small archive cannot fill the disk (a
// 4 MB zip of zeros expands to gigabytes): by a maximum, by a maximum ratio to the archive's own
// size (above a floor, for small archives), and by a reserve of free space the file system keeps.
// The sizes the headers declare are checked before anything is written, and the bytes really
// written are counted while writing (headers may lie). An extraction that is refused or fails
// leaves nothing behind: what it created (files, links, folders, the destination itself) is
// removed again. Files it replaced stay replaced.
#pragma once

#include <optional>
#include <string>

#include "platform/base/CZuError.h"

namespace platform::archive {

struct ExtractOptions {
    // True: entries keep their folders. False: every matching file lands directly in the
    // destination (folders, links and non-matching entries are passed over).
    bool keepFolders = true;
    // Empty: every entry. Otherwise a wildcard (fnmatch: * ? [..]) matched against the entry's file
    // name, or against its whole name when the wildcard holds a "/".
    std::string filter;
    // True: an existing file is replaced. False: an existing file is kept and the entry skipped.
    bool overwrite = true;
    // Bounds of the bytes written; unset ones come from the settings ("Archive" section,
    // "nMaxExtractBytes", "nMaxExtractRatio", "nExtractRatioFloor", "nExtractFreeReserve"),
    // else the defaults below.
    std::optional<unsigned long long> maxBytes;     // default 16 GiB
    std::optional<unsigned long long> maxRatio;     // times the archive's size; 0: none; 100
    std::optional<unsigned long long> ratioFloor;   // the ratio bound is never below; 1 GiB
    std::optional<unsigned long long> freeReserve;  // free bytes left on the file system; 256 MiB
};

// Extracts `archive` into `destination` (created with its parents when missing).
// Success, or an error whose text says what was refused or what failed.
CZuError ExtractArchive(const std::string& archive, const std::string& destination,
                        const ExtractOptions& options);

}  // namespace platform::archive
