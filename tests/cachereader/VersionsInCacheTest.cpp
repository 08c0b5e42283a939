// The versions of a generated side-by-side cache, found through the server's folder-structure
// reader and compared with what the generator says it wrote: service packs per OS, their
// cumulative update packs described either way, version files shared by several OSes, and version
// files that are missing or malformed.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "src/cachereader/VersionsInCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tests/support/TempDir.h"

namespace {

using layouttest::fs::path;

// Writes a sample cache to disk, lets a server look through it and compares the versions the
// server lists with those the generator recorded. Each test calls Generate before it builds a
// server, and tests that need a damaged cache edit or delete files between the two steps. Written
// turns a service pack text and a pack number into the expected version, with pack 0 for the
// service pack alone, and Expected joins these for one OS. The shared m_log shows which way the
// server took when the list alone cannot tell.
class VersionsInCacheTest : public layouttest::GeneratedCacheTest {
  protected:
    // What the generator wrote for an OS of release id 16: per service pack its packs, then
    // the service pack alone.
    std::vector<FullVersion> Expected(int osId) const {
        std::vector<FullVersion> versions;
        for (const std::string& sp : ServicePacks(16, osId)) {
            // The packs are looked up by the major number of the service pack, so it has to be
            // parsed out of the text first.
            const std::string major = std::to_string(_SPVersion(sp).getMajorNum());
            for (int pack : Packs(16, osId, major)) versions.push_back(Written(sp, pack));
            // With two packs this makes three versions for one service pack: both packs, then pack
            // 0.
            versions.push_back(Written(sp, 0));
        }
        return versions;
    }
    // Within one version file the packs come before the service pack alone.
    static void ExpectPacksFirst(const std::vector<FullVersion>& versions) {
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an
        // empty list.
        for (size_t i = 0; i + 1 < versions.size(); ++i) {
            if (versions[i].Get(FullVersion::eUPNumber) == 0)
                continue;
            // The conversion leaves the pack number out of the comparison, so a pack and its own
            // service pack compare equal here.
            const _SPVersion sp(versions[i]);
            bool aloneLater = false;
            for (size_t j = i + 1; j < versions.size(); ++j)
                aloneLater = aloneLater || (versions[j].Get(FullVersion::eUPNumber) == 0 &&
                                            _SPVersion(versions[j]) == sp);
            EXPECT_TRUE(aloneLater) << versions[i].formatted_str(FullVersion::eFormatFolderName);
        }
    }
};
UPD_DB_ENGINES(VersionsInCacheTest);

TEST_P(VersionsInCacheTest, ServicePacksAndPacksOfEachOSAsWritten) {
    auto o = Options({"16"});
    o.cuPacks = 2;
    o.packDescriptions = samplecache::SampleOptions::kPackDescribed;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    ASSERT_NE(server.GetFolderStruct(), nullptr);
    for (const auto& [osId, osName] :
         std::map<int, std::string>{{1, "Windows"}, {3, "WinX64"}, {16, "linux-x8664"}}) {
        const std::vector<FullVersion> found = server.GetFullVersionsInCacheForOS(osName);
        // Two service packs, each with two packs and itself alone: 2 * (2 + 1) = 6.
        ASSERT_EQ(found.size(), 6u) << osName;
        // Both sides are sorted, so this compares content only; the next line looks at the order.
        EXPECT_EQ(Sorted(found), Sorted(Expected(osId))) << osName;
        ExpectPacksFirst(found);
        // The service pack list runs parallel to the full versions and keeps repeats: six entries
        // here, not two.
        const std::vector<_SPVersion> sps = server.GetSPVersionsInCacheForOS(osName);
        ASSERT_EQ(sps.size(), found.size());
        for (size_t i = 0; i < sps.size(); ++i) EXPECT_EQ(sps[i], _SPVersion(found[i]));
    }
    EXPECT_TRUE(m_log.Contains("Cumulative Update Pack version [2] found"));
    // The packs have a description of their own, so the reader must not have fallen back to the
    // configuration file.
    EXPECT_FALSE(m_log.Contains("does not exist, try using CUConfiguration.xml"));
}

TEST_P(VersionsInCacheTest, SharedVersionFileIsListedUnderEveryOSOfItsFamily) {
    Generate(Options({"16"}));
    CQDPatchesUpdateDBServer server;
    const auto map = server.GetOsToVersionFilesMap();
    const std::vector<std::string> windows = map.at("Windows");
    // One version file for each of the two generated service packs.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(map.at("WinX64"), windows);
    for (const std::string& file : windows) EXPECT_EQ(path(file).filename(), "version.txt");
    ASSERT_EQ(map.at("linux-x8664").size(), 2u);
    // Every Unix OS's layout puts its version file in the same place; the OSes the generator did
    // not write have the file but no media beside it.
    EXPECT_EQ(map.at("sol-sparc"), map.at("linux-x8664"));
    EXPECT_TRUE(server.GetFullVersionsInCacheForOS("sol-sparc").empty());
    EXPECT_EQ(map.count("Windows64"), 0u) << "an OS without a family has no version file";
    EXPECT_TRUE(server.GetFullVersionsInCacheForOS("Windows64").empty());
    // An unknown name gives an empty list and a log entry, not a failure.
    EXPECT_TRUE(server.GetFullVersionsInCacheForOS("NoSuchOS").empty());
    EXPECT_TRUE(m_log.Contains("Failed to find a version file for OSName [NoSuchOS]"));
    // Each file is found once, however many OSes share its place.
    const std::vector<std::string> all = server.GetAllVersionFilePathsFromCache();
    // Two Windows files and two Unix files. Adding up the lists of the map instead would count a
    // shared file once per OS.
    EXPECT_EQ(all.size(), 4u);
}

TEST_P(VersionsInCacheTest, PacksDescribedOnlyByTheirConfiguration) {
    auto o = Options({"16"});
    // One service pack with two packs, so three versions are expected for OS 3.
    o.spVersions = {9};
    o.cuPacks = 2;
    o.packDescriptions = samplecache::SampleOptions::kPackConfigurationOnly;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(Sorted(server.GetFullVersionsInCacheForOS("WinX64")), Sorted(Expected(3)));
    // The versions would look the same if a description had been read; the log line proves that
    // the configuration was used.
    EXPECT_TRUE(m_log.Contains(
        "New MaintenanceReleasesInfo.xml file does not exist, try using CUConfiguration.xml "
        "instead."));
}

TEST_P(VersionsInCacheTest, PackVersionTextsAndStubs) {
    auto o = Options({"16"});
    o.spVersions = {9};
    o.cuPacks = 1;
    Generate(o);
    const std::string sp = ServicePacks(16, 3).at(0);
    {
        // The block ends this server before the description is rewritten below.
        CQDPatchesUpdateDBServer server;
        EXPECT_EQ(server.GetFullVersionsInCacheForOS("WinX64"),
                  std::vector<FullVersion>{Written(sp, 0)})
            << "XML stubs name no pack version";
    }
    const path description =
        SPFolder(sp) / "Windows/BinaryPayload/LooseUpdates/CU1/MaintenanceReleasesInfo.xml";
    // Opening a stream for writing creates a missing file, so a wrong path would go unnoticed
    // below; this stops the test first.
    ASSERT_TRUE(layouttest::fs::exists(description));
    struct Case {
        const char* line;
        std::vector<FullVersion> expected;
    };
    // Leading digits are enough, so "7th" is pack 7. A text without digits still counts as a pack,
    // numbered 0, which lists the service pack twice. An empty value, a missing key and a number
    // too large for a 32-bit int add no pack.
    const Case cases[] = {
        {"[CUVersion]=7th\n", {Written(sp, 7), Written(sp, 0)}},
        {"[CUVersion]=abc\n", {Written(sp, 0), Written(sp, 0)}},
        {"[CUVersion]=\n", {Written(sp, 0)}},
        {"[NAME]=CU1\n", {Written(sp, 0)}},
        {"[CUVersion]=99999999999\n", {Written(sp, 0)}},
    };
    for (const Case& c : cases) {
        // The temporary stream replaces the old content and closes at the end of this statement,
        // so the file is complete before the server reads it.
        std::ofstream(description) << "[NAME]=CU1\n" << c.line;
        CQDPatchesUpdateDBServer server;
        const auto found = server.GetFullVersionsInCacheForOS("WinX64");
        // Compared unsorted: the pack has to come before the service pack alone.
        EXPECT_EQ(found, c.expected) << c.line;
    }
    // "abc" gives pack 0, a version with an update pack that names no number.
}

TEST_P(VersionsInCacheTest, MissingOrMalformedVersionFilesHideOnlyTheirServicePack) {
    Generate(Options({"16"}));
    const std::vector<std::string> sps = ServicePacks(16, 3);
    ASSERT_EQ(sps.size(), 2u);
    // The two kinds of damage hit different service packs, so Windows must keep the second one and
    // Linux the first.
    testsupport::WriteFile(SPFolder(sps[0]) / "Windows/version.txt", "ServicePack=SP9x\n");
    layouttest::fs::remove(SPFolder(sps[1]) / "Unix/version");
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetFullVersionsInCacheForOS("WinX64"),
              std::vector<FullVersion>{Written(sps[1], 0)});
    EXPECT_EQ(server.GetFullVersionsInCacheForOS("linux-x8664"),
              std::vector<FullVersion>{Written(ServicePacks(16, 16)[0], 0)});
    const auto map = server.GetOsToVersionFilesMap();
    // A malformed file drops out of the map as well, just like the deleted one.
    EXPECT_EQ(map.at("WinX64").size(), 1u);
    EXPECT_EQ(map.at("linux-x8664").size(), 1u);
}

TEST_P(VersionsInCacheTest, ServicePackWithoutMediaIsNotAVersion) {
    Generate(Options({"16"}));
    const std::vector<std::string> sps = ServicePacks(16, 3);
    // The version file stays in place; only the x64 media beside it goes.
    layouttest::fs::remove_all(SPFolder(sps[0]) / "Windows/BinaryPayload");
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetFullVersionsInCacheForOS("WinX64"),
              std::vector<FullVersion>{Written(sps[1], 0)});
    EXPECT_EQ(server.GetFullVersionsInCacheForOS("Windows").size(), 2u)
        << "the 32-bit payload of the same service pack is still there";
    EXPECT_TRUE(m_log.Contains("does not exist"));
}

TEST_P(VersionsInCacheTest, SearchAtAGivenRootAndWithoutAReader) {
    auto o = Options({"16"});
    o.spVersions = {9};
    o.cuPacks = 2;
    o.packDescriptions = samplecache::SampleOptions::kPackDescribed;
    Generate(o);
    const std::string sp = ServicePacks(16, 3).at(0);
    CQDPatchesUpdateDBServer server;
    const path packages = SPFolder(sp) / "Windows/BinaryPayload";
    // The search starts at the package folder instead of the cache root and finds one description
    // per pack.
    const auto files = server.GetAllPathsFromCache(UpdatePatches::eMaintenanceReleasesInfoFile,
                                                   packages.string(), "WinX64", Written(sp, 0));
    EXPECT_EQ(files.size(), 2u);
    for (const std::string& f : files) EXPECT_EQ(path(f).filename(), "MaintenanceReleasesInfo.xml");
    // The list starts with an entry to show that a null reader adds nothing and also leaves
    // earlier content alone.
    std::vector<std::string> appended{"kept"};
    AddTargetPaths(appended, server.getEventLog(), nullptr, UpdatePatches::eVersionFile,
                   m_cache.string(), "WinX64", FullVersion());
    EXPECT_EQ(appended, std::vector<std::string>{"kept"});

    // The switch has to be set before the next server is built; that server then has no folder
    // structure and lists nothing, although the cache is still on disk.
    UseNewDownload(false);
    CQDPatchesUpdateDBServer old;
    ASSERT_EQ(old.GetFolderStruct(), nullptr);
    EXPECT_TRUE(old.GetAllVersionFilePathsFromCache().empty());
    EXPECT_TRUE(old.GetFullVersionsInCacheForOS("WinX64").empty());
}

}  // namespace
