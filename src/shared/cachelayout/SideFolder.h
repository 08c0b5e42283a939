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

}  // namespace upd::cachelayout
