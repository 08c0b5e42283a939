// The instance home: the one folder below which an installation keeps everything it writes.
#pragma once

#include <filesystem>
#include "platform/base/Export.h"

namespace platform::base {

// The home set by SetInstanceHome, else the environment's UPD_HOME, else an empty path.
UPD_EXPORT std::filesystem::path InstanceHome();
// Sets the home for this process (tests point it at a temporary folder); an empty path returns
// to the environment's UPD_HOME.
UPD_EXPORT void SetInstanceHome(const std::filesystem::path& home);

}  // namespace platform::base
