// Extraction of an archive (any format libarchive reads: 7z, zip, tar with its compressions) into a
// folder, with every entry confined to that folder.
//
// The archive is read twice. The first pass reads every header and decides where each entry goes;
// an entry that would land outside the destination (absolute name, "..", a link whose target leaves
// the folder), a device or pipe entry, or a damaged archive fails the whole extraction before
// anything is written. The second pass writes. Folders are walked with O_NOFOLLOW from the
// destination, so no symbolic link, whether it came with the archive or was there before, carries
// a write out of the destination.
#pragma once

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
};

// Extracts `archive` into `destination` (created with its parents when missing).
// Success, or an error whose text says what was refused or what failed.
CZuError ExtractArchive(const std::string& archive, const std::string& destination,
                        const ExtractOptions& options);

}  // namespace platform::archive
