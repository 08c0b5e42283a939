// Why this process may not read a file or enter a folder, told the way an operator can act on:
// who this process runs as, and which folder or file keeps it out, whose it is and its mode. A
// file below a folder the user may not enter looks missing from where the process stands (stat
// fails with EACCES, not ENOENT); these tell such a file from one that is not there.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/Export.h"

namespace platform::base {

// The effective user: "user nobody (uid 65534)", the number alone when the user has no name.
UPD_EXPORT std::string EffectiveUserText();
// "root:root (mode 0700)" of a file's status.
UPD_EXPORT std::string OwnerAndModeText(const struct stat& info);
// The first folder on the way to `path` (from its root down, `path` itself included) that does
// not let this process in; empty when every one does, or the path cannot be made absolute.
UPD_EXPORT std::filesystem::path FirstClosedFolder(const std::filesystem::path& path);

// Why this process cannot read the file `path`: "PATH cannot be read by user nobody (uid 65534):
// /srv/h belongs to root:root (mode 0700) and does not let it in" when a folder on the way keeps
// it out, "...: it belongs to root:root (mode 0600)" when the file itself does, "PATH cannot be
// read: <the system's reason>" for any other failure but a missing file. Nothing when it can be
// read, or when it is simply not there.
std::optional<std::string> WhyFileCannotBeOpened(const std::filesystem::path& path);

}  // namespace platform::base
