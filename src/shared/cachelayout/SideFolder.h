// The folder of a side (one operating system of one service pack) in a cache that a
// folder-structure reader lays out: the OS folder (platform::layout::kOSFolder), which holds the
// side's packages and the mark of its incomplete download (IncompleteSideMarker.h). Whatever
// needs a side's own folder (the download that marks and settles a side, the synchronisation
// that reads the mark, the readers of a side's packages, the clean-up of a side) asks here.
#pragma once

#include <string>

#include "platform/version/FullVersion.h"

namespace QDInstallCommonUtils {
class IFolderStruct;
}

namespace upd::cachelayout {

// The side's folder for the operating system (its folder name, such as "WinX64") at `version`
// (service pack 0 stands for the reader's own version); "" when the layout has none.
std::string SideFolder(const QDInstallCommonUtils::IFolderStruct& reader, const std::string& osName,
                       const FullVersion& version);

// Whether the cache holds a side, from its folder: the one answer that every command recording a
// side in the database (the download, sync-cache, convert-cache) and every one comparing or
// sending a side to a remote cache (agent baseline and sync) reads, so that the disk, the side's
// content row and its multi-cache row never tell different stories.
//
// A download removes a side's mark only once every file the side's lists name has arrived and
// passed its check, and writes it before the first of them is fetched; the cache keeps no copy
// of those lists, so a folder without the mark is one whose listed files a download verified (or
// one no download ever touched, as a conversion or an operator put it there). A marked side is
// not held whatever the database says: recorded as held, its incomplete media would be installed
// and synced to remote caches.
enum class eSideHolding {
    kHeld,        // the folder is there (a folder, not a link) and holds no mark
    kIncomplete,  // the folder holds the mark: its last download did not complete it
    kAbsent,      // no folder of that name (or something else in its place)
};

eSideHolding SideHolding(const std::string& osFolder);

// Why a side is not held, for log and console lines ("" for a held side).
const char* SideHoldingText(eSideHolding holding);

}  // namespace upd::cachelayout
