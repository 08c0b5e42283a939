// Helpers of the tar writer tests: archives read back by GNU tar, Python's tarfile and libarchive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tartest {

// One entry as a reader saw it.
struct Entry {
    std::string name;
    char type = 0;  // 'f' file, 'd' folder, 'l' symbolic link
    long long size = 0;
    std::string link;
};

// The entries of the archive as Python's tarfile reads them; empty with the output in `error`
// when it refuses the archive.
std::vector<Entry> ReadWithPython(const std::filesystem::path& archive, std::string& error);
// The entries as libarchive reads them.
std::vector<Entry> ReadWithLibarchive(const std::filesystem::path& archive, std::string& error);
// Runs GNU tar on the archive (-tvf) and extracts it into the folder; false with the output.
bool ListAndExtractWithGnuTar(const std::filesystem::path& archive,
                              const std::filesystem::path& into, std::string& output);

}  // namespace tartest
