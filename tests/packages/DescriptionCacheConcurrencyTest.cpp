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
                // Package 103 exists in both versions, 105 only in the larger one.
                if (!cache.ReadWinPackageDetails() ||
                    !cache.GetDependentPackages(103, deps, reboot, 3)) {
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
    // Replaces the document on disk, atomically, by one of two versions in turn: readers must
    // get one or the other, each whole.
    std::thread writer([&] {
        namespace fs = std::filesystem;
        const fs::path target = fs::path(other.windowsRoot) / "WinPackages.xml";
        const fs::path next = fs::path(other.windowsRoot) / "WinPackages.xml.next";
        const fs::path versions[] = {fs::path(manifest.windowsRoot) / "WinPackages.xml",
                                     m_dir / "saved.xml"};
        fs::copy_file(target, versions[1]);
        for (int i = 0; !stop; ++i) {
            fs::copy_file(versions[i % 2], next, fs::copy_options::overwrite_existing);
            fs::rename(next, target);
            std::this_thread::yield();
        }
    });
    for (std::thread& t : readers) {
        t.join();
    }
    stop = true;
    clearer.join();
    writer.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace packagestest
