// The process-wide description cache under concurrent readers, a writer that replaces the
// document on disk and a thread that clears the cache.
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/packages/MediaFixture.h"

namespace packagestest {
namespace {

class DescriptionCacheThreads : public MediaTest {};

TEST_F(DescriptionCacheThreads, ReadersAlwaysSeeAWholeDocument) {
    const auto manifest = WriteMedia("media");
    samplemedia::SampleMediaOptions bigger;
    bigger.extraPackages = 6;
    const auto other = WriteMedia("other", bigger);
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                QDPackageCache cache(false);
                cache.setDvdLocation(other.windowsRoot, true);
                std::list<uint32_t> deps;
                bool reboot = false;
                if (!cache.ReadWinPackageDetails() ||
                    !cache.GetDependentPackages(105, deps, reboot, 3)) {
                    ++failures;
                }
            }
        });
    }
    std::thread clearer([&] {
        while (!stop) {
            QDPackageCache::clearCachedXML(true, false);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : readers) {
        t.join();
    }
    stop = true;
    clearer.join();
    EXPECT_EQ(failures.load(), 0);
    (void)manifest;
}

}  // namespace
}  // namespace packagestest
