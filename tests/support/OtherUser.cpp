/*
 * Copies a program and its build-tree libraries into one folder and prepares a command that runs
 * the copy as another user. `BuildTreeLibraries` picks the libraries from ldd's output, and
 * `CopyForOtherUser` copies them, opens the permissions and tries the access as that user. A step
 * that finds an error puts it in `failure` and returns before `command` is filled.
 */
#include "tests/support/OtherUser.h"

#include <sstream>

#include "tests/support/Process.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The libraries ldd resolves to a path outside /lib and /usr: those of the build tree.
std::vector<std::string> BuildTreeLibraries(const std::string& program, std::string& failure) {
    const CommandResult ldd = RunCommand({"ldd", program});
    if (ldd.exitCode != 0) {
        failure = "ldd " + program + " failed: " + ldd.output;
        return {};
    }
    std::vector<std::string> libraries;
    std::istringstream lines(ldd.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines without a resolved absolute path are skipped. In "libx.so => /build/libx.so
        // (0x...)", adding 3 moves from the arrow to the slash, and the path ends at the next
        // space.
        const auto arrow = line.find("=> /");
        if (arrow == std::string::npos)
            continue;
        const auto begin = arrow + 3;
        const std::string path = line.substr(begin, line.find(' ', begin) - begin);
        // "/lib" has no closing slash, so it covers /lib64 as well.
        if (path.rfind("/lib", 0) != 0 && path.rfind("/usr/", 0) != 0)
            libraries.push_back(path);
    }
    return libraries;
}

}  // namespace

OtherUserCommand CopyForOtherUser(const fs::path& folder, const std::string& program,
                                  const std::string& user) {
    OtherUserCommand result;
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<std::string> files = BuildTreeLibraries(program, result.failure);
    if (!result.failure.empty())
        return result;
    files.push_back(program);
    for (const std::string& file : files) {
        fs::copy_file(file, folder / fs::path(file).filename(),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) {
            result.failure = "cannot copy " + file + ": " + ec.message();
            return result;
        }
    }
    // The capital X adds execute permission only to folders and to files that already have it for
    // someone.
    const auto opened =
        RunShell("chmod 0755 '" + folder.string() + "' && chmod -R a+rX '" + folder.string() + "'");
    if (opened.exitCode != 0) {
        result.failure = "chmod failed: " + opened.output;
        return result;
    }
    const std::string copy = (folder / fs::path(program).filename()).string();
    // The check runs as the target user, because only then do closed folders above the copy show.
    const auto reach = RunCommand({"runuser", "-u", user, "--", "test", "-x", copy});
    if (reach.exitCode != 0) {
        result.failure = user + " cannot run " + copy + " (a folder above it is closed to it)";
        return result;
    }
    // `env` sets the library path after the switch of user, so it applies to the copy and not to
    // `runuser`.
    result.command = {"runuser", "-u", user, "--", "env", "LD_LIBRARY_PATH=" + folder.string(),
                      copy};
    return result;
}

}  // namespace testsupport
