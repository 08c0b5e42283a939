/*
 * Runs a series of host commands on one home until one fails, and finds the machine's name.
 */
#include "tests/support/HostCommands.h"

#include <unistd.h>

#include "tests/support/Process.h"

namespace testsupport {

std::string RunOnHome(const std::string& hostProgram,
                      const std::vector<std::vector<std::string>>& commands,
                      const std::filesystem::path& home) {
    // Taken by value, since the program and the home option are added to it.
    for (std::vector<std::string> argv : commands) {
        argv.insert(argv.begin(), hostProgram);
        argv.insert(argv.end(), {"--home", home.string()});
        const auto run = RunCommand(argv);
        if (run.exitCode != 0)
            return argv[1] + " ended with " + std::to_string(run.exitCode) + ":\n" + run.output;
    }
    return std::string();
}

std::string MachineName() {
    char host[256] = {};
    // The last byte is held back and stays 0, so a name cut to fit is still terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    return host;
}

}  // namespace testsupport
