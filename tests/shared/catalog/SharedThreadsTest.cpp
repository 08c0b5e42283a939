// The shared tables, registries and helpers used from several threads at once; these tests run
// again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/shared/catalog/FakeReleaseSource.h"

namespace {

using nPatchDownload::CPatchInstallCommon;
using sharedtest::ScopedCatalogue;

TEST(OSTypeTables, UpdateTypesStayInPlaceWhileReadersHoldThem) {
    // The table is filled once before a thread starts, so the pointer taken next is valid from the
    // beginning.
    SetUpdateTypesInfo();
    // This pointer is held across up to 4000 refills by the writers. It stays usable only if a
    // refill neither moves nor frees the stored names.
    const char* servicePacks = GetUtypeNameFromId(0);
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([] {
            for (int n = 0; n < 1000; ++n) SetUpdateTypesInfo();
        });
    }
    for (int n = 0; n < 1000; ++n) {
        ASSERT_STREQ(servicePacks, "ServicePacks");
        ASSERT_EQ(GetUtypeIdFromName("Updates"), 1);
    }
    for (std::thread& t : writers) t.join();
    // Compares addresses, not text: a refill that stored an equal name elsewhere would fail here.
    EXPECT_EQ(GetUtypeNameFromId(0), servicePacks);
    EXPECT_STREQ(GetUtypeNameFromId(1), "Updates");
    EXPECT_EQ(GetUtypeNameFromId(2), nullptr);
    EXPECT_EQ(GetUtypeIdFromName("updates"), -1);
}

TEST(ReleaseTable, HolderOfTheLockKeepsTheTableSteady) {
    sharedtest::TestHome home;
    ScopedCatalogue catalogue({{"12.0", 17}});
    std::atomic<bool> filled{false};
    std::thread filler;
    {
        // The lock is taken before the filler starts, so the filler cannot have changed the table
        // by the time the loop reads it.
        QdCriticalSectionLock lock(getHVReleaseInfoCS());
        EXPECT_EQ(GetRelNameFromId(0), "");  // re-entrant for the holder
        filler = std::thread([&] { filled = SetReleasesSupported(); });
        for (int i = 0; i < 100; ++i) {
            // Id 0 is the state before filling. It can stay 0 only while SetReleasesSupported
            // waits for the lock held here.
            EXPECT_EQ(ReleasesSupported[0].id, 0);
            std::this_thread::yield();
        }
    }
    // The join has to come after the scope that holds the lock. Inside it, this thread would wait
    // for a filler that is itself waiting for the lock.
    filler.join();
    EXPECT_TRUE(filled);
    EXPECT_EQ(GetRelIdFromIndex(0), 17);
}

TEST(CPatchInstallCommon, ConcurrentFirstUseAgrees) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<int32_t> ids(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&ids, i] {
            ids[i] = CPatchInstallCommon::GetUpdateOSIDFromName("linux-arm64", false);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ids, std::vector<int32_t>(8, 34));
}

}  // namespace
