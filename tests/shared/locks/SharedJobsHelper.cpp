// A child process for the cache-lock and client-mutex tests. The database is the one the
// environment's UPD_DB names (the test sets it before starting children).
//   sleep [args...]                 prints "ready" and waits to be killed; the arguments only show
//                                   on its command line ("-jobid 501")
//   mutex <home> <id>               checkAndCreateMutex with the clock 1000 times faster: prints
//                                   "got" and waits to be killed, or prints "null" and exits 3
//   lock <home> <type> <cache> <job> <barrier> [args...]
//                                   makes the file <barrier>.ready.<pid>, waits until the barrier
//                                   file exists, takes the lock (creating its file), prints
//                                   "<result> <lock file>", waits to be killed
//   check <home> <folder> <ignore>  prints "valid" or "none" (checkForValidLocks)
//   lockcheck <home> <cache> <job>  takes a write lock for the job, then checks its own folder
//                                   without passing over its own locks; prints "<result>
//                                   valid|none"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/dbcatalog/BuiltinCatalogue.h"
#include "src/shared/locks/ClientMutex.h"
#include "src/shared/locks/SwCacheLocks.h"

namespace {

[[noreturn]] void WaitToBeKilled() {
    while (true) pause();
}

void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    platform::dbcatalog::RegisterBuiltinCatalogue();
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "sleep") {
        Say("ready");
        WaitToBeKilled();
    }
    if (argc >= 4 && command == "mutex") {
        platform::base::SetInstanceHome(argv[2]);
        platform::clock::SetTimeScale(0.001);
        if (checkAndCreateMutex(std::atoll(argv[3])) == nullptr) {
            Say("null");
            return 3;
        }
        Say("got");
        WaitToBeKilled();
    }
    if (argc >= 7 && command == "lock") {
        platform::base::SetInstanceHome(argv[2]);
        // Says it is ready in a file "<barrier>.ready.<pid>", then polls every millisecond: the
        // racers wake within a millisecond of each other without spinning, which on a busy
        // machine would hold back the racers still starting.
        std::FILE* ready =
            std::fopen((std::string(argv[6]) + ".ready." + std::to_string(getpid())).c_str(), "w");
        if (ready != nullptr)
            std::fclose(ready);
        while (!std::filesystem::exists(argv[6])) usleep(1000);
        std::string lockFile;
        const int rc =
            getLockOnSwCache(static_cast<TK_LOCKTYPE>(std::atoi(argv[3])), argv[4], lockFile,
                             std::strtoul(argv[5], nullptr, 10), true, false, false);
        Say(std::to_string(rc) + " " + lockFile);
        WaitToBeKilled();
    }
    if (argc >= 5 && command == "check") {
        platform::base::SetInstanceHome(argv[2]);
        Say(checkForValidLocks(argv[3], std::atoi(argv[4]) != 0) ? "valid" : "none");
        return 0;
    }
    if (argc >= 5 && command == "lockcheck") {
        platform::base::SetInstanceHome(argv[2]);
        std::string lockFile;
        const int rc = getLockOnSwCache(TK_LOCK_WRITE, argv[3], lockFile,
                                        std::strtoul(argv[4], nullptr, 10), true, false, false);
        const std::string folder = std::filesystem::path(lockFile).parent_path().string();
        Say(std::to_string(rc) + " " + (checkForValidLocks(folder, false) ? "valid" : "none"));
        return 0;
    }
    std::fprintf(stderr, "usage: sleep|mutex|lock|check|lockcheck ...\n");
    return 1;
}
