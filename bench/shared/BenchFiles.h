// Input files of the shared benchmarks, made once per run in a folder removed at exit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace sharedbench {

// A file of `mib` MiB of pseudo-random bytes (made on first use, then reused).
const std::filesystem::path& LargeFile(size_t mib);
// A tree of files (many small, a few large) of about `mib` MiB below the returned folder, in its
// sub-folder "tree".
const std::filesystem::path& FileTree(size_t mib);
// A number from the environment, or the default.
size_t EnvSize(const char* name, size_t fallback);
// A scratch folder for outputs.
std::filesystem::path Scratch();

}  // namespace sharedbench
