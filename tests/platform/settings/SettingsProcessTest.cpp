// Settings shared between processes: what one writes, the others read, and concurrent writers
// lose nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/settings/QDPlatformInfo.h"
#include "tests/platform/settings/SettingsTestHome.h"

namespace {

// Runs the body in a child process; its result is the child's exit status.
pid_t Spawn(const std::function<int()>& body) {
    // In the child, _exit ends the process right after the body, so it neither runs the destructor
    // of the test's TestHome nor returns into the test and carries on with the remaining tests.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

// Gives the child's exit code, or -1 when a signal ended it, so comparing with 0 also catches a
// crashed child.
int Reap(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(SettingsProcesses, OneWritesAnotherReads) {
    settingstest::TestHome home;
    ASSERT_EQ(QDPlatformInfo::setString("Dorvane", "sSWCacheSyncInProgress", "Yes"), 1);
    // The child reads the parent's value and writes its own.
    const pid_t child = Spawn([] {
        std::string v;
        if (QDPlatformInfo::getString("Dorvane", "sSWCacheSyncInProgress", &v) != 1 || v != "Yes") {
            return 1;
        }
        // Separate codes show which step failed: 1 for the read, 2 for the write.
        return QDPlatformInfo::setNumber("Dorvane", "nSWCacheLastSyncTime", 1700000000) == 1 ? 0
                                                                                             : 2;
    });
    // Checked before Reap because waitpid gives zero and negative ids another meaning than one
    // certain child.
    ASSERT_GT(child, 0);
    ASSERT_EQ(Reap(child), 0);
    unsigned long long t = 0;
    // The parent used this section before the fork, so the number is found only if its reads pick
    // up what the child stored later.
    EXPECT_EQ(QDPlatformInfo::getNumber("Dorvane", "nSWCacheLastSyncTime", &t), 1);
    EXPECT_EQ(t, 1700000000ULL);
    // A deletion in another process is seen too.
    ASSERT_EQ(Reap(Spawn([] {
                  return QDPlatformInfo::deleteField("Dorvane", "sSWCacheSyncInProgress") == 1 ? 0
                                                                                               : 1;
              })),
              0);
    std::string v;
    // A missing field gives 0, where a found one gives 1.
    EXPECT_EQ(QDPlatformInfo::getString("Dorvane", "sSWCacheSyncInProgress", &v), 0);
}

TEST(SettingsProcesses, ConcurrentWritersLoseNothing) {
    settingstest::TestHome home;
    constexpr int kWriters = 4;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(Spawn([w] {
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "n" + std::to_string(w) + "_" + std::to_string(i);
                // Each value names its writer and index: writer 3 stores 3007 as n3_7. With 40
                // values a writer the ranges cannot overlap.
                if (QDPlatformInfo::setNumber("Concurrent", name.c_str(), w * 1000 + i) != 1) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    // All children are started before the first is waited for, so their writes can overlap; all
    // have ended before the values are read.
    for (pid_t pid : children) EXPECT_EQ(Reap(pid), 0);
    QDRegValueList values;
    ASSERT_EQ(QDPlatformInfo::getRegValues("Concurrent", values), 1);
    // The names are all different, so 4 * 40 = 160 values must be there; fewer means that one
    // writer overwrote another's work.
    EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "n" + std::to_string(w) + "_" + std::to_string(i);
            int v = -1;
            EXPECT_EQ(QDPlatformInfo::getNumber("Concurrent", name.c_str(), &v), 1) << name;
            EXPECT_EQ(v, w * 1000 + i);
        }
    }
}

}  // namespace
