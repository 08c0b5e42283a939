// Running a built program as another user. The clone may lie where that user cannot enter (a
// folder of mode 0700 above it, as a root home folder is), so the program and the libraries it
// loads from the build tree are copied into a folder that user can reach and run from there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct OtherUserCommand {
    std::string failure;               // "" when the copy is ready, else what went wrong
    std::vector<std::string> command;  // runuser ... <copy>: append the program's arguments
};

// Copies `program` and the libraries it loads from outside the system's folders into `folder`
// (created, mode 0755), makes them readable for everyone and checks that `user` can run the copy.
// The folders above `folder` must be open to that user: a test's temporary folder opened with
// chmod 0755 is.
OtherUserCommand CopyForOtherUser(const std::filesystem::path& folder, const std::string& program,
                                  const std::string& user = "nobody");

}  // namespace testsupport
