// Folders made with an explicit mode. std::filesystem::create_directories makes every missing
// folder with mode 0777 less the umask, so under a umask of 000 the folders of a home (its logs,
// its certificates) would be world-writable. These make each missing folder with the given mode
// (the umask can only narrow it) and leave existing folders as they are.
#pragma once

#include <sys/types.h>
#include "platform/base/Export.h"

#include <filesystem>
#include <system_error>

namespace platform::base {

// Makes `folder` and any missing parents, each with `mode`. Success when it is a folder at the end
// (also when another process made it meanwhile).
std::error_code CreateFoldersWithMode(const std::filesystem::path& folder, mode_t mode);

// Makes `folder` as above and then sets its own mode to exactly `mode`.
UPD_EXPORT std::error_code CreateFolderWithExactMode(const std::filesystem::path& folder,
                                                     mode_t mode);

}  // namespace platform::base
