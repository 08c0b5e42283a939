// Moving the contents of one folder tree into another on the same file system, for extractions
// that are unpacked beside their destination first: only complete archives reach the destination,
// a failure leaves it as it was, and several extractions into one destination do not disturb each
// other.
#pragma once

#include <string>

namespace nPatchDownload {

// Moves every entry below `source` into the same place below `destination` (which must exist):
// folders are created where missing, files and links are renamed into place, replacing an existing
// file only with `overwrite` (otherwise the existing one is kept). No symbolic link in the
// destination is followed: a link where a folder is needed is an error. On failure everything this
// call added is removed again and `error` says why.
bool MergeFolderInto(const std::string& source, const std::string& destination, bool overwrite,
                     std::string& error);

}  // namespace nPatchDownload
