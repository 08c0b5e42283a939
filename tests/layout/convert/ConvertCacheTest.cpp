// Conversions of generated old-layout caches, compared with `diff -r` against the tree the
// generator writes directly in the converted layout, on both engines; and the staging status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/layout/convert/CacheConverter.h"
#include "src/layout/convert/ConversionReport.h"
#include "src/layout/convert/StagingCacheStatus.h"
#include "src/requests/RequestEntryPoints.h"
#include "src/server/CacheConversionHook.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/layout/read/GeneratedCacheTest.h"

namespace {

namespace fs = std::filesystem;
using upd::layout::convert::ConversionReport;
using upd::layout::convert::getStagingCacheStatus;
using upd::layout::convert::setStagingCacheStatus;

// The output of `diff -r` between two folders ("" when they are the same).
std::string DiffTrees(const fs::path& a, const fs::path& b) {
    const std::string out = (fs::temp_directory_path() / "convert-diff.txt").string();
    const std::string command =
        "diff -r '" + a.string() + "' '" + b.string() + "' > '" + out + "' 2>&1";
    const int rc = std::system(command.c_str());
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return rc == 0 ? std::string() : (text.empty() ? "diff failed" : text);
}

class ConvertCacheTest : public layouttest::GeneratedCacheTest {
  protected:
    void SetUp() override {
        GeneratedCacheTest::SetUp();
        upd::layout::convert::RegisterCacheConversion();
        platform::clock::SetTimeScale(0.001);  // the pause after clearing an old folder
        QDPlatformInfo::deleteField(platform::settings::kUpdateFlagsSection,
                                    platform::settings::kDownloadStagingCacheStatusValue);
        m_expected = home().path() / "expected";
        // The central server is installed at service pack 24a (package 0).
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
            "SPMinorVersion, InstallState) VALUES (2, 0, 16, 24, 1, 1)");
        // Its install directory holds the cache locks.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', '" +
            home().str() + "')");
    }
    void TearDown() override {
        upd::server::SetCacheConversionHook(nullptr);
        platform::clock::SetTimeScale(1.0);
        GeneratedCacheTest::TearDown();
    }
    // An old-layout cache: one service pack per family, regular or staging.
    samplecache::SampleOptions Fixed(int sp, uint64_t seed, bool staging) const {
        samplecache::SampleOptions o = Options({"16fixed"});
        o.osIds = {1, 3, 16, 22};
        o.spVersions = {sp};
        o.seed = seed;
        o.staging = staging;
        o.staleHotfixes = 2;
        return o;
    }
    // The same media written where the conversion puts them, into the expected tree.
    void Expect(samplecache::SampleOptions o) {
        o.root = m_expected.string();
        o.staging = false;
        o.fixedSideBySide = true;
        samplecache::SampleManifest manifest;
        std::string error;
        ASSERT_TRUE(samplecache::GenerateSampleCache(o, manifest, error)) << error;
    }
    bool Convert() {
        CQDPatchesUpdateDBServer server;
        return server.ConvertCache(true, false, false, false, nullptr);
    }
    std::string Logged() const {
        std::string text;
        for (const std::string& line : m_log.Lines())
            if (line.find(" 0 ") != std::string::npos ||
                line.find("ConvertCache") != std::string::npos)
                text += line + "\n";
        return text;
    }
    std::string Diff() const { return DiffTrees(m_expected / "QDMedia", m_cache / "QDMedia"); }

    fs::path m_expected;
};
UPD_DB_ENGINES(ConvertCacheTest);

TEST_P(ConvertCacheTest, StagingStatusIsStoredAsTheNegationOfValid) {
    uint32_t status = 7;
    EXPECT_FALSE(getStagingCacheStatus(status)) << "never written";
    EXPECT_EQ(status, 7u);
    ASSERT_TRUE(setStagingCacheStatus(true));
    ASSERT_TRUE(getStagingCacheStatus(status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(setStagingCacheStatus(false));
    ASSERT_TRUE(getStagingCacheStatus(status));
    EXPECT_EQ(status, 1u);
}

// Every OS folder of the regular cache is carried over (not only 64-bit Windows), the stale
// hotfixes are dropped, the old folders go; a second run changes nothing.
TEST_P(ConvertCacheTest, RegularCacheBecomesItsSideBySideTree) {
    Generate(Fixed(10, 3, false));
    Expect(Fixed(10, 3, false));
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia" / "11.0.0" / "Windows"));
    EXPECT_FALSE(fs::exists(m_cache / "ConvertCache.pending"));
    ASSERT_TRUE(Convert()) << "the day after: nothing left to convert";
    EXPECT_EQ(Diff(), "");
    EXPECT_GT(QueryInt("SELECT COUNT(*) FROM PatchMultiCache WHERE ClientId = 2"), 0);
}

// A valid staging cache of SP10 over a regular cache of SP9: both end side by side, the staging
// status turns invalid.
TEST_P(ConvertCacheTest, StagingCacheAndRegularCacheBothEndSideBySide) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    Expect(Fixed(10, 5, true));
    ASSERT_TRUE(setStagingCacheStatus(true));
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows"));
    uint32_t status = 0;
    ASSERT_TRUE(getStagingCacheStatus(status));
    EXPECT_EQ(status, 1u);
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Diff(), "");
}

// An incomplete staging cache is not converted: the regular cache is, and the staging cache goes.
TEST_P(ConvertCacheTest, IncompleteStagingCacheLeavesTheRegularCacheAsSource) {
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    Expect(Fixed(9, 4, false));
    ASSERT_TRUE(setStagingCacheStatus(false));
    ASSERT_TRUE(Convert());
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0" / "Windows"));
}

// A dry run plans what a run does and changes nothing.
TEST_P(ConvertCacheTest, DryRunChangesNothing) {
    Generate(Fixed(10, 3, false));
    const fs::path before = home().path() / "before";
    fs::copy(m_cache, before, fs::copy_options::recursive);
    ConversionReport report(true);
    EXPECT_TRUE(upd::layout::convert::ConvertCentralCache(report));
    EXPECT_EQ(DiffTrees(before, m_cache), "");
    EXPECT_EQ(report.MovedList().size(), 4u) << "two Windows and two Unix OS folders";
    EXPECT_FALSE(report.RemovedList().empty());
}

// Without the new download model a staging cache of SP10 is moved into the regular cache of SP9:
// the regular cache then holds what a regular cache of SP10 holds. The database cannot follow:
// the cache synchronisation reads releases from 16 on only through the folder-structure reader,
// which the old download model does not have, so the run reports that failure.
TEST_P(ConvertCacheTest, LegacyMoveMakesTheRegularCacheTheStagingOne) {
    UseNewDownload(false);
    Generate(Fixed(9, 4, false));
    Generate(Fixed(10, 5, true));
    samplecache::SampleOptions expected = Fixed(10, 5, false);
    expected.root = m_expected.string();
    samplecache::SampleManifest manifest;
    std::string error;
    ASSERT_TRUE(samplecache::GenerateSampleCache(expected, manifest, error)) << error;
    ASSERT_TRUE(setStagingCacheStatus(true));
    EXPECT_FALSE(Convert());
    EXPECT_TRUE(m_log.Contains("Failed to syncup the cache contents with the DB"));
    EXPECT_EQ(Diff(), "");
    EXPECT_FALSE(fs::exists(m_cache / "QDMedia-Staging" / "11.0.0"));
    EXPECT_FALSE(fs::exists(home().path() / "Deployment" / "SwCacheLocks" / "hv" / "WriteLocks" /
                            ("P" + std::to_string(getpid()) + "_J0.lock")))
        << "the lock is released";
    ASSERT_TRUE(Convert()) << "no staging cache left";
    EXPECT_EQ(Diff(), "");
}

}  // namespace
