// Hotfix lists reloaded by managers on several threads at once, each manager on its own thread
// as the system uses them: every reload holds exactly the list it read (nothing appended from the
// one before), and the visibility level the managers share is read and written safely (this
// program also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/datamanager/PatchDataManagerTestSupport.h"
#include "tools/samplecache/SampleCache.h"

namespace {

using nPatchDownload::CPatchDataManagerHV;

class HotfixReloadThreadsTest : public pdmtest::PatchDataManagerTest {};
UPD_DB_ENGINES(HotfixReloadThreadsTest);

TEST_P(HotfixReloadThreadsTest, ManagersOnSeveralThreadsReloadTheirListsWhole) {
    samplecache::SampleOptions o;
    o.root = (home().path() / "lists").string();
    o.kinds = {"downloadlists"};
    o.osIds = {1, 3};
    o.cuPacks = 0;
    o.updatesPerOS = 3;
    samplecache::SampleManifest written;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(o, written, error)) << error;
    const std::string list = o.root + "/DownloadLists/HotfixList.xml";
    Cli("INSERT INTO VtGlobalParam (name, value) VALUES ('Patch Visibility Level', '2')");

    constexpr int kThreads = 4;
    constexpr int kReloads = 6;
    FullVersion version;
    version.Set(FullVersion::eRelease, 11);
    version.Set(FullVersion::eBuild, 80);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            nPatchDownload::CPatchDebug sink;
            int status = -1;
            CPatchDataManagerHV manager(sink, status);
            for (int r = 0; r < kReloads; ++r) {
                // Every other reload with visibility: the level-1 hotfix of each OS then goes.
                const bool visibility = (r + t) % 2 == 0;
                uint64_t count = 0;
                if (manager.GetAllUpdatesList(list, 100 * t + r + 1, count, version, visibility) !=
                    0)
                    ++wrong;
                std::vector<UpdatePatches::BinaryV11> files;
                manager.GetUpdatesList(1, files, {});
                const size_t expected = visibility ? 2 : 3;
                if (count != 2 * expected || files.size() != expected)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
