// The arguments from which a folder-structure reader of a cache or download source is built.
#pragma once

#include <map>
#include <string>

#include "platform/version/FullVersion.h"

namespace nPatchDownload {

struct tFolderStructParam {
    std::string xmlTemplate;                       // the folder-structure description (XML)
    std::map<std::string, std::string> variables;  // "MEDIAROOT", "VERSION", "BUILD", ...
    FullVersion version;                           // the version of the layout
    std::string separator;                         // the reader's path separator ("/")
};

}  // namespace nPatchDownload
