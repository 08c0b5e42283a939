// The mark of a side (one operating system of one service pack) whose media a download is putting
// into the cache: the file ".download-incomplete" in the side's OS folder
// (<cache>/QDMedia/<release>/SP<n>_<transaction>_R<revision>/<family>/<OS folder>).
//
// A download writes it, flushed to the disk, before the first file of the side is fetched, and
// removes it once the side is complete and verified. A side whose download failed keeps its mark
// with the files that did arrive, which the next run keeps and completes. The cache-to-database
// synchronisation leaves a marked side out: recorded as held, its incomplete media would be what
// clients install from and remote caches are synced from. So the mark says, across processes and
// homes sharing the cache, "not complete until a download says so": a run killed after the
// side's first file leaves it, never a side that looks whole.
//
// Links are never followed below the cache root, neither to write the mark nor to remove it: a
// link in the place of a folder is refused (ELOOP), so nothing is written outside the cache.
#pragma once

#include <string>
#include <string_view>

namespace upd::cachelayout {

inline constexpr const char* kIncompleteSideMarker = ".download-incomplete";

// Whether a file name found in the cache (the last component of its path) is the mark. The mark
// is the download's bookkeeping, no file of the side: every reader that lists the cache's files
// passes it over, with the download's other own files (DownloadBookkeeping.h).
constexpr bool IsIncompleteSideMarker(std::string_view fileName) {
    return fileName == kIncompleteSideMarker;
}

// Something other than a file in the place of the mark was not written by a download. An empty
// folder, a FIFO, a socket or a device node is removed, by the writer and the remover alike: its
// name is all there is to lose, and left there it would keep the side unrecorded for good. A
// symbolic link is refused (ELOOP) by the writer and removed by the remover (only the link goes);
// a folder that holds entries is refused by both (ENOTEMPTY): what it holds is not the
// download's to remove.

// Creates `osFolder` and its missing parents below `root` (which must hold it), writes the mark
// into it and flushes the mark and every folder entry made for it: 0, or the errno of the first
// step that failed (EINVAL when `osFolder` does not lie below `root`; ELOOP, ENOTEMPTY or EEXIST
// for what stands in the mark's place as said above).
int MarkSideIncomplete(const std::string& root, const std::string& osFolder);

// For a download that marked `osFolder` below `root` and is about to put a file of the side into
// the cache: 0 when the folder still holds the mark, or when the mark was written again (as
// MarkSideIncomplete writes it, `remarked` then set) because the folder was moved away or removed
// meanwhile and the mark went with it; else the errno of MarkSideIncomplete. Without it the fetch
// would make the folder again, mark-less, and what it put there would look like a side the cache
// holds.
int KeepSideMarked(const std::string& root, const std::string& osFolder, bool& remarked);

// Removes the mark of `osFolder` below `root` and flushes the folder: 0 also when there is no
// mark or no folder, else the errno of the step that failed.
int ClearSideIncomplete(const std::string& root, const std::string& osFolder);

// The cause, for a log line, of the errno MarkSideIncomplete or ClearSideIncomplete gave.
std::string MarkErrorText(int err);

// Whether `osFolder` holds the mark (anything of its name, a link included).
bool IsSideIncomplete(const std::string& osFolder);

}  // namespace upd::cachelayout
