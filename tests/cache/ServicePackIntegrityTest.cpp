// Feature releases of release 15 checked against their manifests, and the manifest reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/log/LogCapture.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

using cachetest::CacheTest;

// Each test writes a sample cache for release 15, gives CheckServicePackIntegrity a listing that
// says which OS ids are needed, and then reads the outcome from the per-OS entries of that listing
// and from the captured log.
class ServicePackIntegrity : public CacheTest {
  protected:
    // OS 3 is generated along with 1 and 16 so that a test can leave it out of the need list and
    // show that a present feature release is still skipped.
    samplecache::SampleManifest Release15() {
        samplecache::SampleOptions o;
        o.kinds = {"15"};
        o.osIds = {1, 3, 16};
        return Generate(o);
    }
    UpdatesAtCache Needing(std::vector<int32_t> osIds) {
        UpdatesAtCache listing;
        m_cache.InitCacheInfo(&listing);
        listing.m_updatesForVersion[1].m_needOSIds = osIds;  // release 15
        return listing;
    }
    std::string SP10(const char* os) const {
        return Cache() + "/QDUpdates/10.0.0/" + os + "/ServicePacks/SP10";
    }
    QDUpdateCache m_cache{5, true};
};

TEST_F(ServicePackIntegrity, CompleteFeatureReleaseIsValid) {
    Release15();
    UpdatesAtCache listing = Needing({1, 16});
    platform::log::LogCapture log(10);
    ASSERT_TRUE(m_cache.CheckServicePackIntegrity(Cache().c_str(), listing));
    // The cache holds SP9 and SP10 for this OS; the entry is expected to name the later one.
    const UpdatesForOS& win = listing.m_updatesForVersion[1].m_updatesForOS[1];
    EXPECT_EQ(win.m_osId, 1);
    EXPECT_EQ(win.m_spVersion.ToStr(false), "10");
    EXPECT_TRUE(win.m_spValid);
    // OS 3 is not needed: not visited although it holds a feature release.
    EXPECT_EQ(listing.m_updatesForVersion[1].m_updatesForOS[3].m_osId, 0);
    // A major number of -1 together with OS id 0 marks an entry that the check never filled in.
    EXPECT_EQ(listing.m_updatesForVersion[1].m_updatesForOS[3].m_spVersion.getMajorNum(), -1);
    EXPECT_TRUE(log.Contains("RelId 15, OSId 3 is not in the need os list"));
    EXPECT_TRUE(log.Contains("No missing updates found in SP"));
    EXPECT_TRUE(log.Contains("SP integrity check successful"));
}

TEST_F(ServicePackIntegrity, MissingUpdateIsReportedNotClaimedSuccessful) {
    const samplecache::SampleManifest m = Release15();
    const std::vector<std::string> names = m.Names("spupdate", 15, 1);
    ASSERT_EQ(names.size(), 6u);  // SP9 then SP10, three each
    // Indexes 0 to 2 are SP9 and 3 to 5 are SP10, so index 4 is an update of SP10, the pack whose
    // folder is edited below.
    const std::string gone = names[4];
    // Both the INI file and the update's folder go, while the pack's manifest files are left as
    // generated and still name the update.
    std::filesystem::remove(SP10("Windows") + "/UpdateINI/" + gone + ".ini");
    std::filesystem::remove_all(SP10("Windows") + "/Updates/" + gone);
    UpdatesAtCache listing = Needing({1});
    platform::log::LogCapture log(10);
    // The call returns true even with an update missing: the verdict is in m_spValid and the log,
    // not in the return value.
    ASSERT_TRUE(m_cache.CheckServicePackIntegrity(Cache().c_str(), listing));
    EXPECT_FALSE(listing.m_updatesForVersion[1].m_updatesForOS[1].m_spValid);
    EXPECT_TRUE(log.Contains("Update [" + gone + "] of Feature Release"));
    EXPECT_TRUE(log.Contains("SP integrity check failed"));
    EXPECT_FALSE(log.Contains("SP integrity check successful"));
}

TEST_F(ServicePackIntegrity, NothingToCheck) {
    // No cache has been generated yet, so the first check finds no feature release at all.
    UpdatesAtCache listing = Needing({1});
    platform::log::LogCapture log;
    ASSERT_TRUE(m_cache.CheckServicePackIntegrity(Cache().c_str(), listing));
    EXPECT_TRUE(log.Contains("No feature releases to check"));
    EXPECT_TRUE(log.Contains("No feature releases found for integrity check"));
    EXPECT_EQ(listing.m_updatesForVersion[1].m_updatesForOS[1].m_osId, 0);
    // Supported releases all below 15: nothing is visited either.
    Release15();
    cachetest::SetReleases({14, 13, 12});
    // Without clearing, the line logged by the first check would satisfy the expectation below.
    log.Clear();
    ASSERT_TRUE(m_cache.CheckServicePackIntegrity(Cache().c_str(), listing));
    EXPECT_TRUE(log.Contains("No feature releases found for integrity check"));
}

TEST_F(ServicePackIntegrity, GrabManifestReadsBothForms) {
    const samplecache::SampleManifest m = Release15();
    const std::vector<std::string> names = m.Names("spupdate", 15, 16);
    // Skips the three SP9 names, leaving those that the SP10 manifests should list.
    const std::vector<std::string> sp10(names.begin() + 3, names.end());
    for (const char* file : {"servicepack.ini", "Config/Updates.txt"}) {
        std::map<std::string, uint32_t> manifest;
        m_cache.GrabManifest(SP10("linux-x8664").c_str(), file, manifest);
        std::vector<std::string> read;
        for (const auto& [name, counter] : manifest) {
            read.push_back(name);
            EXPECT_EQ(counter, 0u);
        }
        std::vector<std::string> expected = sp10;
        // The map hands out its keys in sorted order, so the expected names must be sorted before
        // the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read, expected) << file;
    }
    // Lines are read in pieces of 255 characters; an empty line gives the empty name.
    testsupport::WriteFile(m_dir / "m/list.txt", std::string(300, 'x') + "\na\n\n");
    std::map<std::string, uint32_t> manifest;
    m_cache.GrabManifest((m_dir.str() + "/m").c_str(), "list.txt", manifest);
    // The 300 characters give pieces of 255 and 45, which with "a" and the empty name make four
    // entries.
    EXPECT_EQ(manifest.size(), 4u);
    EXPECT_TRUE(manifest.count(std::string(255, 'x')));
    EXPECT_TRUE(manifest.count(std::string(45, 'x')));
    EXPECT_TRUE(manifest.count(""));
    platform::log::LogCapture log;
    // The filled map is passed in again on purpose: a file that cannot be opened must leave its
    // four entries alone.
    m_cache.GrabManifest((m_dir.str() + "/m").c_str(), "missing.txt", manifest);
    EXPECT_TRUE(log.Contains("Could not open file"));
    EXPECT_EQ(manifest.size(), 4u);

    // The name is cut at its first underscore; without one it comes back whole.
    EXPECT_EQ(m_cache.GetOSPrefix("linux-x8664_11_0_0"), "linux-x8664");
    EXPECT_EQ(m_cache.GetOSPrefix("nounderscore"), "nounderscore");
}

}  // namespace
