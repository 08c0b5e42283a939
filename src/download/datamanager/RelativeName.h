// Names that downloaded lists give for files below a folder (a pack's binaries, a hotfix's file)
// are joined to that folder by the manager. Whoever wrote the list decides those names, and the
// download engine then writes and deletes files at the joined paths, so a name is taken only when
// it stays below the folder: not empty, not absolute ("/...", "\...", "C:..."), and with no "." or
// ".." element between its separators (either "/" or "\").
#pragma once

#include <string>

namespace nPatchDownload::datamanager {

// Whether `name` stays below the folder it is joined to; `why` says why not.
bool IsRelativeBelow(const std::string& name, std::string& why);

}  // namespace nPatchDownload::datamanager
