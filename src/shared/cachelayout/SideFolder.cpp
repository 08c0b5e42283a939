/*
 * Finds a side's folder through the layout reader and judges from the disk alone whether the side
 * is held. The path from SideFolder may be empty, and SideHolding accepts that as absent.
 */
#include "src/shared/cachelayout/SideFolder.h"

#include <sys/stat.h>

#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"

namespace upd::cachelayout {

std::string SideFolder(const QDInstallCommonUtils::IFolderStruct& reader, const std::string& osName,
                       const FullVersion& version) {
    return reader.GetFolderPath(platform::layout::kOSFolder, osName, version, false);
}

eSideHolding SideHolding(const std::string& osFolder) {
    struct stat info {};
    // lstat doesn't follow a link, so a link to a folder fails the folder test. Any lstat failure
    // counts as absent.
    if (osFolder.empty() || ::lstat(osFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return eSideHolding::kAbsent;
    // A mark that can't be examined, for a reason other than its absence, also counts as
    // incomplete.
    return IsSideIncomplete(osFolder) ? eSideHolding::kIncomplete : eSideHolding::kHeld;
}

const char* SideHoldingText(eSideHolding holding) {
    switch (holding) {
        case eSideHolding::kIncomplete:
            return "its last download did not complete";
        case eSideHolding::kAbsent:
            return "no folder of its own is in the cache (links are not followed)";
        case eSideHolding::kHeld:
            break;
    }
    return "";
}

}  // namespace upd::cachelayout
