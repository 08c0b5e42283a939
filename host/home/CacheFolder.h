// The check a command makes before it works on a software cache folder named on its command line
// (a central cache to sync, a remote cache to answer from): the folder exists, is a folder, can
// be listed, and holds at least one of the cache layouts' top folders, "QDUpdates" (releases up
// to 15) or "QDMedia" (16 and up, install media). Anything else is refused with the reason, so
// that a mistyped path is named as such instead of read as an empty cache.
//
//     if (auto why = host::WhyNotASoftwareCache(cacheArg))
//         return opts.Fail(*why, 1);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// Nothing when `folder` holds a software cache; else why not, as one line naming the folder.
std::optional<std::string> WhyNotASoftwareCache(const std::filesystem::path& folder);

}  // namespace host
