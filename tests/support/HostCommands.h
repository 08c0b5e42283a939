// The host program's commands run one after another on a home, as an operator types them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Runs each of `commands` (the arguments after the program's name) with "--home <home>" added,
// stopping at the first that fails: "" when all ended with 0, else which one failed, its exit code
// and what it printed.
std::string RunOnHome(const std::string& hostProgram,
                      const std::vector<std::vector<std::string>>& commands,
                      const std::filesystem::path& home);

// The name init gives the central server's address: the machine's name ("localhost" when it has
// none).
std::string MachineName();

}  // namespace testsupport
