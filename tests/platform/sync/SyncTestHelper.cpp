// A child process for the sync tests.
//   hold <home> <name>       locks the named mutex, prints "locked", then waits to be killed
//   try <home> <name> <ms>   tries the named mutex for <ms> milliseconds; exit 0 when it got it, 3
//                            when not
//   sleep [args...]          prints "ready" and waits to be killed; the arguments only show on its
//                            command line
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/InstanceHome.h"
#include "platform/sync/QdNamedMutex.h"

namespace {

[[noreturn]] void WaitToBeKilled() {
    while (true) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
        platform::base::SetInstanceHome(argv[2]);
        QdNamedMutex mutex(argv[3]);
        if (!mutex.lock(-1))
            return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        WaitToBeKilled();
    }
    if (argc >= 5 && std::strcmp(argv[1], "try") == 0) {
        platform::base::SetInstanceHome(argv[2]);
        QdNamedMutex mutex(argv[3]);
        return mutex.lock(std::atol(argv[4])) ? 0 : 3;
    }
    if (argc >= 2 && std::strcmp(argv[1], "sleep") == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
        WaitToBeKilled();
    }
    std::fprintf(stderr, "usage: hold|try|sleep ...\n");
    return 1;
}
