// Relative paths read from install-media descriptions (binary paths, root files, list-file lines)
// are outside input: a downloaded description may name anything. Before such a path is joined to
// a media or cache root it is checked here: it must be relative, must not climb with "..", and,
// when it exists, must still lie below the root once symbolic links are resolved.
#pragma once

#include <string>

namespace packages {

// Joins root and relative (backslashes turned into slashes) into `full` when the relative path
// stays below the root; false with the reason in `why` otherwise. An empty relative path is
// refused. A path that does not exist yet is judged by its text alone.
bool ConfineToMediaRoot(const std::string& root, const std::string& relative, std::string& full,
                        std::string& why);

}  // namespace packages
