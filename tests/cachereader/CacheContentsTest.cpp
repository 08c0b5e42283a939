// The contents of generated caches by release and OS, in each of the three layouts (side by side
// through the reader, side by side at fixed paths, the old ServicePacks/Updates folders), compared
// with what the generator says it wrote; the choice among several versions, the staging cache, and
// the listing that the cache-to-database synchronisation stores.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/records/CacheListing.h"
#include "src/shared/text/StringHelpers.h"
#include "tests/cachereader/GeneratedCacheTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/db/CentralServerRecords.h"

namespace {

using layouttest::fs::path;
namespace fs = layouttest::fs;

// The names are sorted because the text lists them in the order the folder was read, so a
// comparison must not depend on that order.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> names;
    StringToVector(text, names, ",");
    std::sort(names.begin(), names.end());
    return names;
}

// With whole false, each name keeps only what follows its last "_", so "win_11.0.0B80_1042"
// becomes "1042". A name without "_" stays whole: rfind gives npos, and npos + 1 wraps round to 0.
std::vector<std::string> SortedNames(std::vector<std::string> names, bool whole = true) {
    for (std::string& name : names)
        if (!whole)
            name = name.substr(name.rfind('_') + 1);
    // Sorting has to follow the cutting, since the cut names may order differently from the whole
    // ones, and Split sorts the cut names it reads.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test shapes the cache on disk first, then makes its server and compares the answers with
// the manifest the generator filled. Expected names and service packs come from that manifest, so
// a change to Options carries through to the expectations.
class CacheContentsTest : public layouttest::GeneratedCacheTest {
  protected:
    // The greatest service pack the generator wrote for an OS.
    std::string GreatestServicePack(int releaseId, int osId) const {
        // Folder names are compared as parsed versions, because as text "SP10_..." would sort
        // before "SP9_...". The result stays empty when the generator wrote no service pack for
        // the OS, and the first of equal versions is kept.
        std::string greatest;
        for (const std::string& sp : ServicePacks(releaseId, osId))
            if (greatest.empty() || _SPVersion(sp) > _SPVersion(greatest))
                greatest = sp;
        return greatest;
    }
};
UPD_DB_ENGINES(CacheContentsTest);

TEST_P(CacheContentsTest, ThroughTheReaderTheGreatestVersionAndItsLooseUpdates) {
    auto o = Options({"16"});
    // Two packs per service pack make the choice visible at both levels: service pack 10 must win
    // over 9, and within it pack 2 over pack 1.
    o.cuPacks = 2;
    o.packDescriptions = samplecache::SampleOptions::kPackDescribed;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    ASSERT_NE(server.GetFolderStruct(), nullptr);
    for (int osId : {1, 3, 16}) {
        FullVersion version;
        std::string text;
        ASSERT_TRUE(server.GetCacheContents(16, osId, version, text, false, nullptr, true)) << osId;
        const std::string sp = GreatestServicePack(16, osId);
        EXPECT_EQ(version, Written(sp, 2)) << "the greatest pack";
        EXPECT_EQ(Split(text), SortedNames(LooseUpdates(16, osId, sp)));
        // The last argument alone changes here: false asks for the names cut after the last "_",
        // so the expected list is cut in the same way.
        ASSERT_TRUE(server.GetCacheContents(16, osId, version, text, false, nullptr, false));
        EXPECT_EQ(Split(text), SortedNames(LooseUpdates(16, osId, sp), false));
        // Every name is followed by a comma, the last one too, so callers must not take the text
        // after the final comma for another name.
        EXPECT_EQ(text.back(), ',');
    }
    FullVersion version;
    std::string text;
    // OS 22 is not among the osIds Options sets (1, 3 and 16), so the cache holds nothing for it
    // and the version must equal the zero one.
    EXPECT_FALSE(server.GetCacheContents(16, 22, version, text, false, nullptr, true));
    EXPECT_EQ(version, FullVersion(_SPVersion(0)));
    EXPECT_TRUE(m_log.Contains("No feature release found in cache for OS [sol-sparc]"));
}

TEST_P(CacheContentsTest, TheListingOfTheSideBySideReleases) {
    auto o = Options({"16", "15"});
    o.cuPacks = 1;
    Generate(o);
    CQDPatchesUpdateDBServer server;
    UpdatesAtCache listing;
    // The odd values -7 and -1 are marks: finding them after the call shows that the listing skips
    // these entries instead of resetting them. Index 0 belongs to release 16 and index 1 to
    // release 15, whose old folder layout the listing leaves out.
    listing.m_updatesForVersion[1].m_releaseId = -7;  // release 15: left as the caller set it
    listing.m_updatesForVersion[0].m_updatesForOS[22].m_osId = -1;
    EXPECT_EQ(server.GetAllUpdatesInCache(listing), 1);
    const UpdatesForVersion& release = listing.m_updatesForVersion[0];
    EXPECT_EQ(release.m_releaseId, 16);
    EXPECT_EQ(listing.m_updatesForVersion[1].m_releaseId, -7);
    // The OS id is itself the index into the array. For an OS without media the entry keeps what
    // it held before: 0 by default, or the -1 set above for 22.
    for (int osId = 0; osId < 35; ++osId) {
        const UpdatesForOS& entry = release.m_updatesForOS[osId];
        if (osId != 1 && osId != 3 && osId != 16) {
            EXPECT_EQ(entry.m_osId, osId == 22 ? -1 : 0) << osId;
            EXPECT_TRUE(entry.m_additionalUpdates.empty()) << osId;
            continue;
        }
        EXPECT_EQ(entry.m_osId, osId);
        const std::string sp = GreatestServicePack(16, osId);
        // The expected version has no pack number although one pack per service pack was
        // generated; release 11 and build 80 are part of it.
        EXPECT_EQ(entry.m_spVersion, _SPVersion(Written(sp, 0)));
        EXPECT_EQ(SortedNames(entry.m_additionalUpdates), SortedNames(LooseUpdates(16, osId, sp)));
    }
    EXPECT_TRUE(
        m_log.Contains("It seems the cache doesn't contain any media for release 16, OS 22"));
}

TEST_P(CacheContentsTest, OnlyReleasesOfTheOldLayoutListNothing) {
    Generate(Options({"16"}));
    // The files of release 16 stay on disk and only its table row goes, so releases 15 and 14 are
    // left. The call still returns 1: an empty listing is not an error.
    Exec("DELETE FROM simAllVeltraneRel WHERE id = 16");
    CQDPatchesUpdateDBServer server;
    UpdatesAtCache listing;
    EXPECT_EQ(server.GetAllUpdatesInCache(listing), 1);
    for (const UpdatesForVersion& release : listing.m_updatesForVersion) {
        EXPECT_EQ(release.m_releaseId, 0);
        for (const UpdatesForOS& entry : release.m_updatesForOS) EXPECT_EQ(entry.m_osId, 0);
    }
}

TEST_P(CacheContentsTest, FixedPathsWithoutAReader) {
    UseNewDownload(false);
    Generate(Options({"16fixed"}));
    CQDPatchesUpdateDBServer server;
    ASSERT_EQ(server.GetFolderStruct(), nullptr);
    for (int osId : {1, 3, 16}) {
        FullVersion version;
        std::string text;
        ASSERT_TRUE(server.GetCacheContents(16, osId, version, text, false, nullptr, true)) << osId;
        // Written is told to leave out release 11 and build 80, because at fixed paths the version
        // read carries only the service pack. There is one service pack per OS here, hence at(0).
        EXPECT_EQ(version, Written(ServicePacks(16, osId).at(0), 0, false));
        // LooseUpdates would find nothing here, since it looks for the service-pack folder in each
        // path and the fixed layout has no such folder. The manifest is asked directly instead.
        EXPECT_EQ(Split(text), SortedNames(m_manifest.Names("update", 16, osId)));
        EXPECT_FALSE(server.GetCacheContents(16, osId, version, text, true, nullptr, true))
            << "nothing staged";
    }
    UpdatesAtCache listing;
    EXPECT_EQ(server.GetAllUpdatesInCache(listing), 1);
    EXPECT_EQ(listing.m_updatesForVersion[0].m_updatesForOS[16].m_osId, 16);
    EXPECT_EQ(SortedNames(listing.m_updatesForVersion[0].m_updatesForOS[16].m_additionalUpdates),
              SortedNames(m_manifest.Names("update", 16, 16)));
    EXPECT_EQ(listing.m_updatesForVersion[0].m_updatesForOS[22].m_osId, 0);
}

TEST_P(CacheContentsTest, TheStagingMirrorAtFixedPaths) {
    UseNewDownload(false);
    auto o = Options({"16fixed"});
    // The generator then puts the media below QDMedia-Staging and not in the regular tree, which
    // is why the regular lookup below fails and the staging one succeeds.
    o.staging = true;
    o.strayFiles = true;
    Generate(o);
    // Checked first, so that a failure further down points at the lookup and not at a cache that
    // was never written.
    ASSERT_TRUE(fs::exists(m_cache / "QDMedia-Staging/11.0.0/Unix/version"));
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));
    EXPECT_TRUE(m_log.Contains("Failed to read feature release information"));
    ASSERT_TRUE(server.GetCacheContents(16, 3, version, text, true, nullptr, false));
    EXPECT_EQ(Split(text), SortedNames(m_manifest.Names("update", 16, 3), false))
        << "the stray file is no update";
}

TEST_P(CacheContentsTest, FixedPathsWithoutPackagesOrVersionFile) {
    UseNewDownload(false);
    auto o = Options({"16fixed"});
    // Without loose updates, only the package files are left to decide whether the folder has
    // contents.
    o.updatesPerOS = 0;
    Generate(o);
    // Payload files without bytes count as no packages.
    for (const auto& entry : fs::recursive_directory_iterator(m_cache / "QDMedia/11.0.0/Unix"))
        if (entry.is_regular_file() && entry.path().filename() != "version")
            fs::resize_file(entry.path(), 0);
    // Unix keeps its version file and loses its payload, while Windows loses its version file. The
    // two lookups below therefore fail at different steps, and their log messages tell which.
    fs::remove(m_cache / "QDMedia/11.0.0/Windows/version.txt");
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    EXPECT_FALSE(server.GetCacheContents(16, 16, version, text, false, nullptr, true));
    EXPECT_TRUE(m_log.Contains("There are no packages in the folder " + m_cache.string() +
                               "/QDMedia/11.0.0/Unix/linux-x8664"));
    // Cleared so that the next message can only come from the lookup for OS 3.
    m_log.Clear();
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));
    EXPECT_EQ(version, FullVersion(_SPVersion(0)));
    EXPECT_TRUE(m_log.Contains("Failed to read feature release information"));
    // A version file that names no service pack is refused the same way.
    testsupport::WriteFile(m_cache / "QDMedia/11.0.0/Windows/version.txt", "garbage\n");
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));
}

TEST_P(CacheContentsTest, TheOldLayoutOfReleases15And14) {
    auto o = Options({"15", "14"});
    // OS 9 joins the usual three because one of the release 14 cases below looks it up.
    o.osIds = {1, 3, 9, 16};
    Generate(o);
    CQDPatchesUpdateDBServer server;
    struct Case {
        int releaseId;
        int osId;
    };
    for (const Case c : {Case{15, 1}, Case{15, 16}, Case{14, 3}, Case{14, 9}}) {
        FullVersion version;
        std::string text;
        ASSERT_TRUE(
            server.GetCacheContents(c.releaseId, c.osId, version, text, false, nullptr, true))
            << c.releaseId << " " << c.osId;
        // Service pack 10 is the greater of the two in Options. The release number is the id less
        // 5, so id 15 gives 10 with build 116 and id 14 gives 9 with build 84.
        _SPVersion expected(10);
        expected.setReleaseVersion(c.releaseId - 5);
        expected.setBuildNumber(c.releaseId == 15 ? 116 : 84);
        // Converting to _SPVersion limits the comparison to the service-pack part of the version
        // found.
        EXPECT_EQ(_SPVersion(version), expected) << c.releaseId << " " << c.osId;
        EXPECT_EQ(Split(text), SortedNames(m_manifest.Names("update", c.releaseId, c.osId)))
            << c.releaseId << " " << c.osId;
    }
    // Release 15 without service packs still has contents.
    fs::remove_all(m_cache / "QDUpdates/10.0.0/WinX64/ServicePacks");
    FullVersion version;
    std::string text;
    EXPECT_TRUE(server.GetCacheContents(15, 3, version, text, false, nullptr, true));
    // With its ServicePacks folder gone, the release counts as service pack 0, and its updates are
    // still listed from their own folder.
    EXPECT_EQ(version.Get(FullVersion::eSPMajor), 0);
    EXPECT_EQ(Split(text), SortedNames(m_manifest.Names("update", 15, 3)));
    EXPECT_FALSE(server.GetCacheContents(15, 5, version, text, false, nullptr, true))
        << "the generic Unix row has no folder";
}

TEST_P(CacheContentsTest, StagingOnlyCountsVersionsNewerThanTheCentralServers) {
    Generate(Options({"16"}));
    // The manifest keeps the order of writing and Options asks for 9 before 10, so at(0) is the
    // older service pack and at(1) the newer.
    const std::string older = ServicePacks(16, 3).at(0);
    const std::string newer = ServicePacks(16, 3).at(1);
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text;
    // Without an installed version the staging choice cannot be made; the regular one can.
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, true, nullptr, true));
    EXPECT_TRUE(m_log.Contains("Failed to get the Feature Release level for HV"));
    EXPECT_TRUE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));

    // A central server on a later service pack than any the cache holds has nothing newer in it.
    ASSERT_EQ(testsupport::RecordCentralVersion("SP12_1_R1"), "");
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, true, nullptr, true));
    EXPECT_EQ(version, FullVersion(_SPVersion(0)));
    EXPECT_TRUE(m_log.Contains("and stagingOnly option is set to true"));
    EXPECT_TRUE(m_log.Contains("Not found valid versions to use with stagingOnly set to [true]"));

    // The day after, the central server is set back to the older of the cache's two.
    ASSERT_EQ(testsupport::RecordCentralVersion(older), "");
    FullVersion installed;
    // Reading the version back shows that the record took effect before the choices below rely on
    // it.
    ASSERT_TRUE(server.GetHVPatchInfo(installed));
    // Its records give its release's build: it is the older version to the last field.
    EXPECT_EQ(installed.Compare(Written(older, 0), FullVersion::eCompareAll), 0);
    std::vector<FullVersion> both{Written(older, 0), Written(newer, 0)};
    FullVersion chosen;
    // The older version equals the installed one, and equal is not newer, so only the other
    // candidate is left.
    ASSERT_TRUE(server.GetVersionToUse(chosen, both, nullptr, true));
    EXPECT_EQ(chosen, Written(newer, 0));
    // Only the version above the installed one counts, and it is used.
    EXPECT_TRUE(server.GetCacheContents(16, 3, version, text, true, nullptr, true));
    EXPECT_EQ(version, Written(newer, 0));
}

TEST_P(CacheContentsTest, AmongEqualVersionsTheFirstIsUsed) {
    CQDPatchesUpdateDBServer server;
    FullVersion first = Written("SP10_100_R1", 0);
    FullVersion second = first;
    // The friendly names only mark the two otherwise identical versions, so that the test can see
    // which one was returned.
    first.SetStr(FullVersion::eFriendlyName, "first");
    second.SetStr(FullVersion::eFriendlyName, "second");
    const FullVersion lower = Written("SP9_100_R1", 0);
    FullVersion chosen;
    // The lower version comes first in the list, so taking the first element without comparing
    // would fail the test.
    ASSERT_TRUE(server.GetVersionToUse(chosen, {lower, first, second}, nullptr, false));
    EXPECT_EQ(chosen.GetStr(FullVersion::eFriendlyName), "first");
    // An empty list leaves the caller's version as it was, unlike a failed GetCacheContents, after
    // which the tests above find the zero version.
    FullVersion untouched = lower;
    EXPECT_FALSE(server.GetVersionToUse(untouched, {}, nullptr, false));
    EXPECT_EQ(untouched, lower);
    EXPECT_TRUE(m_log.Contains("Not found valid versions to use with stagingOnly set to [false]"));
}

TEST_P(CacheContentsTest, LooseUpdateNamesWholeAndCut) {
    const path folder = home().path() / "loose";
    // Two underscores show that the cut is made at the last one; "plain" has none and must come
    // through whole.
    fs::create_directories(folder / "win_11.0.0B80_1042");
    fs::create_directories(folder / "plain");
    testsupport::WriteFile(folder / "file_77", "not a folder");
    CQDPatchesUpdateDBServer server;
    // Old text in the argument must be replaced, not added to.
    std::string text = "stale";
    EXPECT_EQ(server.GetLooseUpdatesList(folder.string(), text, true), 1);
    // Both orders are accepted because the order in which a directory is read is not specified.
    EXPECT_TRUE(text == "win_11.0.0B80_1042,plain," || text == "plain,win_11.0.0B80_1042,") << text;
    EXPECT_EQ(server.GetLooseUpdatesList(folder.string(), text, false), 1);
    EXPECT_TRUE(text == "1042,plain," || text == "plain,1042,") << text;
    // A missing folder counts as an empty list: the call still returns 1 and clears the text left
    // by the call before.
    EXPECT_EQ(server.GetLooseUpdatesList((folder / "missing").string(), text, true), 1);
    EXPECT_EQ(text, "");
}

TEST_P(CacheContentsTest, MissingLooseUpdatesOrPackagesThroughTheReader) {
    auto o = Options({"16"});
    // With a single service pack there is no other version the lookup could fall back on once
    // folders are removed.
    o.spVersions = {9};
    Generate(o);
    const path os = SPFolder(ServicePacks(16, 3).at(0)) / "Windows/BinaryPayload";
    fs::remove_all(os / "LooseUpdates/Updates");
    CQDPatchesUpdateDBServer server;
    FullVersion version;
    std::string text = "stale";
    // Loose updates are optional, so the version is still found and the text is emptied of its old
    // value.
    EXPECT_TRUE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));
    EXPECT_EQ(text, "");
    // Packages are not optional: once the OS folder of the only service pack is gone, the lookup
    // fails.
    fs::remove_all(m_cache / "QDMedia/11.0.0" / ServicePacks(16, 16).at(0) / "Unix/linux-x8664");
    EXPECT_FALSE(server.GetCacheContents(16, 16, version, text, false, nullptr, true));
}

TEST_P(CacheContentsTest, NoCacheFolderConfigured) {
    // SetUp has set this parameter, so it must be removed here before the server is made.
    QDGlobalParam::remove(QDGlobalParam::kPatchDirectory);
    CQDPatchesUpdateDBServer server;
    FullVersion version = Written("SP9_1_R1", 0);
    std::string text;
    EXPECT_FALSE(server.GetCacheContents(16, 3, version, text, false, nullptr, true));
    EXPECT_TRUE(m_log.Contains("Failed to get Havrel Patch Directory Location"));
}

}  // namespace
