// A tree of files and folders for the file-system tests, and the lines `find` prints for it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace fstest {

// root/ a.txt (3 bytes) .hidden  b dir/ { c.bin (1000 bytes), deeper/ { d (0 bytes), e/ } }
//       "name with space"/ { f }   Z (uppercase sorts first)   link-to-dir -> dir
inline void MakeTree(const std::filesystem::path& root) {
    testsupport::WriteFile(root / "a.txt", "abc");
    testsupport::WriteFile(root / ".hidden", "h");
    testsupport::WriteFile(root / "b dir" / "c.bin", std::string(1000, 'c'));
    testsupport::WriteFile(root / "b dir" / "deeper" / "d", "");
    std::filesystem::create_directories(root / "b dir" / "deeper" / "e");
    testsupport::WriteFile(root / "name with space" / "f", "ffff");
    testsupport::WriteFile(root / "Z", "zz");
    std::filesystem::create_directory_symlink(root / "b dir", root / "link-to-dir");
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// What `find` prints for the command tail, run inside the folder, sorted byte-wise.
inline std::vector<std::string> Find(const std::filesystem::path& root, const std::string& args) {
    const auto r = testsupport::RunShell("cd " + Quote(root.string()) + " && find . " + args +
                                         " | LC_ALL=C sort");
    return Lines(r.output);
}

}  // namespace fstest
