// The files a download keeps in the software cache for its own work, which are no files of any
// side: the mark of a side whose download has not completed it (IncompleteSideMarker.h), and the
// partial copy of a file being fetched, "<file>.partial" beside the file's place, which a run that
// was stopped keeps for the next run to resume.
//
// Every reader that lists the cache's files (their checksums, a comparison with a remote cache, a
// sync or a push of them) passes them over by this one predicate, so that they are never counted,
// checksummed, recorded or sent as files of the cache.
#pragma once

#include <string_view>

#include "src/shared/cachelayout/IncompleteSideMarker.h"

namespace upd::cachelayout {

// What a fetch appends to a file's name for its partial copy.
inline constexpr std::string_view kPartialCopySuffix = ".partial";

// Whether a file name found in the cache (the last component of its path) is that of a fetch's
// partial copy: something before the suffix, then the suffix.
constexpr bool IsPartialCopy(std::string_view fileName) {
    return fileName.size() > kPartialCopySuffix.size() && fileName.ends_with(kPartialCopySuffix);
}

// Whether a file name found in the cache is one of the download's own files above.
constexpr bool IsDownloadBookkeeping(std::string_view fileName) {
    return IsIncompleteSideMarker(fileName) || IsPartialCopy(fileName);
}

}  // namespace upd::cachelayout
