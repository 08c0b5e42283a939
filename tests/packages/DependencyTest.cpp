// Dependencies and binary sets over the generated media's package descriptions.
#include <list>
#include <stack>

#include "tests/packages/MediaFixture.h"

namespace packagestest {
namespace {

// Checks lookups of package dependencies and binary sets on a generated media. Each test calls
// Load before its lookups; Load writes the media, points m_cache at its Windows and Unix folders
// and reads the Windows packages. The dependency tests walk a diamond, in which 4 needs 2 and 3
// and both of these need 1, forwards and backwards. Results come back through output arguments,
// which are cleared or preset between calls to show what a call changed.
class Dependencies : public MediaTest {
  protected:
    // The return type has to stay void, because ASSERT_TRUE leaves a failing function with a plain
    // return.
    void Load(const samplemedia::SampleMediaOptions& options = {}) {
        m_manifest = WriteMedia("media", options);
        m_cache.setDvdLocation(m_manifest.windowsRoot, true);
        m_cache.setDvdLocation(m_manifest.unixRoot, false);
        ASSERT_TRUE(m_cache.ReadWinPackageDetails());
    }
    samplemedia::SampleMediaManifest m_manifest;
    QDPackageCache m_cache{false};
};

TEST_F(Dependencies, DiamondIsWalkedAlongBothPaths) {
    Load();
    std::list<uint32_t> deps;
    bool reboot = false;
    EXPECT_TRUE(m_cache.GetDependentPackagesRecurs(4, deps, reboot, 3));
    EXPECT_EQ(deps, (std::list<uint32_t>{2, 3, 1, 1}));
    EXPECT_FALSE(reboot);  // only the requested package's own flag counts
    deps.clear();
    EXPECT_TRUE(m_cache.GetDependentPackages(1, deps, reboot, 3));
    // Package 1 carries the reboot flag itself; the closure from 4 above reached it twice and
    // still left reboot false.
    EXPECT_TRUE(reboot);
    EXPECT_TRUE(deps.empty());
    // An entry with reboot 0 lowers the flag in the direct lookup.
    EXPECT_TRUE(m_cache.GetDependentPackages(2, deps, reboot, 3));
    EXPECT_FALSE(reboot);
    // No entry for that binary set: false, nothing added; the closure treats it as a leaf.
    deps.clear();
    EXPECT_FALSE(m_cache.GetDependentPackages(4, deps, reboot, 1));
    EXPECT_TRUE(m_cache.GetDependentPackagesRecurs(4, deps, reboot, 1));
    EXPECT_TRUE(deps.empty());
}

TEST_F(Dependencies, ReverseClosureStacksDependentsAboveTheirDependencies) {
    Load();
    std::stack<uint32_t> stack;
    bool reboot = false;
    // Dependents are looked for among the ids in the third argument; the last lookup of this test
    // passes none and finds none.
    EXPECT_TRUE(m_cache.GetReverseDependentPackagesRecurs(1, stack, {1, 2, 3, 4, 8}, reboot, 3));
    std::vector<uint32_t> popped;
    for (; !stack.empty(); stack.pop()) {
        popped.push_back(stack.top());
    }
    // Pushed: 2, 3, 8 (direct), then 4 above 2 and 4 above 3.
    EXPECT_EQ(popped, (std::vector<uint32_t>{4, 4, 8, 3, 2}));
    std::list<uint32_t> dependents;
    EXPECT_TRUE(m_cache.GetReverseDependentPackages(1, dependents, {}, reboot, 3));
    EXPECT_TRUE(dependents.empty());
}

TEST_F(Dependencies, LoopEndsTheWalksWithFalse) {
    samplemedia::SampleMediaOptions options;
    options.dependencyLoop = true;
    Load(options);
    std::list<uint32_t> deps;
    bool reboot = false;
    EXPECT_FALSE(m_cache.GetDependentPackagesRecurs(4, deps, reboot, 3));
    std::stack<uint32_t> stack;
    EXPECT_FALSE(m_cache.GetReverseDependentPackagesRecurs(1, stack, {1, 2, 3, 4}, reboot, 3));
}

TEST_F(Dependencies, BinarySetsOfUnixNames) {
    Load();
    std::string platform;
    // Set 16 lists this name as rhel-x86_64, so the match ignores letter case.
    EXPECT_EQ(m_cache.getBSInfoFromUnixOSName("RHEL-X86_64", platform), 16);
    EXPECT_EQ(platform, m_manifest.unixPlatform);
    EXPECT_EQ(m_cache.m_procName, m_manifest.unixPlatform);
    platform = "kept";
    EXPECT_EQ(m_cache.getBSInfoFromUnixOSName("no-such-os", platform), 0);
    EXPECT_EQ(platform, "kept");
    EXPECT_EQ(m_cache.getBSInfoFromUnixOSName(nullptr, platform), 0);
    EXPECT_EQ(m_cache.getBSIdFromUnixOSName("aix-ppc"), 14);

    std::list<std::string> names;
    EXPECT_TRUE(m_cache.getOSNamesUnderBSIDLst({14, 16}, names, false));
    // The order does not follow the ids asked for: aix-ppc belongs to 14 yet comes after the name
    // for 16.
    EXPECT_EQ(names, (std::list<std::string>{m_manifest.unixPlatform, "aix-ppc"}));
    names.clear();
    EXPECT_TRUE(m_cache.getBSNamesUnderBSIDLst({16}, names));
    EXPECT_EQ(names, (std::list<std::string>{"linux-x86_64", "rhel-x86_64"}));
    std::list<int> valid;
    // 99 is not a known set: it is dropped, and the call still returns true.
    EXPECT_TRUE(m_cache.getValidBSIDLst({16, 99}, valid));
    EXPECT_EQ(valid, (std::list<int>{16}));

    EXPECT_TRUE(m_cache.isBinarySetSupported(1));
    EXPECT_FALSE(m_cache.isBinarySetSupported(2));
    EXPECT_TRUE(m_cache.isBinarySetSupported(16));
    std::list<uint64_t> notApplicable;
    // Order and repeats of the input are kept: 1 applies to set 1 and is left out, both 3s are
    // reported, and the unknown 999 counts as not applicable.
    EXPECT_TRUE(m_cache.RemovePackagesNotApplicableToPlatform({1, 3, 999, 3}, notApplicable, 1));
    EXPECT_EQ(notApplicable, (std::list<uint64_t>{3, 999, 3}));

    QDPackageCache unread(false);
    unread.setDvdLocation((m_dir / "nowhere").string(), false);
    // The folder does not exist, so there is no description to search and the id is -1.
    EXPECT_EQ(unread.getBSIdFromUnixOSName("aix-ppc"), -1);
    names.clear();
    EXPECT_FALSE(unread.getOSNamesUnderBSIDLst({16}, names, true));
}

}  // namespace
}  // namespace packagestest
