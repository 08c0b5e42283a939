// The order of the central server's installed version and a service pack read from a cache: the
// build number the cache's service pack lacks (and the release a folder name lacks) takes no
// part; numbers both carry do.
#include <gtest/gtest.h>

#include <string>

#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/sides/ServicePackOrder.h"

namespace {

FullVersion Version(const std::string& folder, long long release, long long build) {
    FullVersion version{_SPVersion(folder)};
    version.Set(FullVersion::eRelease, release);
    version.Set(FullVersion::eBuild, build);
    return version;
}

struct OrderCase {
    const char* what;
    FullVersion a;
    FullVersion b;
    int kind;
    int expected;  // the sign of the comparison
};

int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

TEST(ServicePackOrder, NumbersOneSideLeavesAtZeroTakeNoPart) {
    const OrderCase cases[] = {
        {"the cache's copy of the installed service pack", Version("SP10_3487_R1", 11, 0),
         Version("SP10_3487_R1", 11, 80), FullVersion::eCompareSPTransaction, 0},
        {"the same with its hotfix pack compared", Version("SP10_3487_R1", 11, 0),
         Version("SP10_3487_R1", 11, 80), FullVersion::eCompareSPTransactionUPNumber, 0},
        {"a folder name without release", Version("SP10_3487_R1", 0, 0),
         Version("SP10_3487_R1", 11, 80), FullVersion::eCompareSPTransaction, 0},
        {"a report's version (no transaction) against the cache's", Version("SP10_3487_R1", 11, 0),
         Version("SP10_0_R0", 11, 80), FullVersion::eCompareSPTransaction, 1},
        {"an older service pack of the cache", Version("SP9_2000_R1", 11, 0),
         Version("SP10_3487_R1", 11, 80), FullVersion::eCompareSPTransaction, -1},
        {"builds both carry", Version("SP10_3487_R1", 11, 79), Version("SP10_3487_R1", 11, 80),
         FullVersion::eCompareSPTransaction, -1},
        {"releases both carry", Version("SP10_3487_R1", 12, 0), Version("SP10_3487_R1", 11, 80),
         FullVersion::eCompareSPTransaction, 1},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Sign(upd::agents::CompareServicePacks(c.a, c.b, c.kind)), c.expected);
        EXPECT_EQ(Sign(upd::agents::CompareServicePacks(c.b, c.a, c.kind)), -c.expected);
    }
}

}  // namespace
