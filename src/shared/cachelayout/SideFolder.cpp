#include "src/shared/cachelayout/SideFolder.h"

#include "platform/suite/media/FolderLayout.h"
#include "platform/suite/media/IFolderStruct.h"

namespace upd::cachelayout {

std::string SideFolder(const QDInstallCommonUtils::IFolderStruct& reader, const std::string& osName,
                       const FullVersion& version) {
    return reader.GetFolderPath(platform::layout::kOSFolder, osName, version, false);
}

}  // namespace upd::cachelayout
