// Listing generated caches of the three layouts, the small members of the cache object, and the
// INI records of a listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/cache/LocalAndRemClientDetails.h"
#include "src/cache/QDUpdateCache.h"
#include "src/cachereader/ReleaseBuildNumbers.h"
#include "tests/cache/CacheTestSupport.h"

namespace {

using cachetest::CacheTest;
using samplecache::SampleManifest;
using samplecache::SampleOptions;

// Reads generated caches back into an UpdatesAtCache and compares the result with the manifest the
// generator returned. GetAllUpadtesFromCache fills release 14 from the old layout,
// GetAllUpdatesInCacheNew fills release 15 from its per-OS layout, and both can write to one
// listing in turn. The INI readers then add records for the updates named there, so they need a
// listing that is already filled. Names() picks the expected names from the manifest. The last
// tests check build numbers, package OS types and the client details object without a cache.
std::vector<std::string> Names(const SampleManifest& m, const std::string& kind, int releaseId,
                               int osId, const std::string& sp = "") {
    std::vector<std::string> names;
    for (const auto& unit : m.units) {
        // Without a service pack the filter takes units of all of them; with one, such as "10",
        // those of SP9 drop out. Names keep the manifest's order, on which the unsorted comparison
        // for release 15 relies.
        if (unit.kind == kind && unit.releaseId == releaseId && unit.osId == osId &&
            (sp.empty() || unit.sp == sp)) {
            names.push_back(unit.name);
        }
    }
    return names;
}

// Takes its argument by value, so the listing itself stays unsorted. It serves comparisons where
// the order of the names is not part of what is tested.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

SampleOptions OldLayout() {
    SampleOptions o;
    o.kinds = {"14"};
    o.osIds = {1, 3, 6, 9};  // Windows, WinX64, solaris and linux under the Unix group
    o.spVersions = {9, 10};
    return o;
}

class CacheListing : public CacheTest {
  protected:
    CacheProp Prop() const { return CacheProp{Cache(), "", "", false, "", ""}; }
    QDUpdateCache m_cache{7, true};
    UpdatesAtCache m_listing;
};

// An entry holds the updates of one service pack, the highest. Those of SP9 are on disk too but
// must not show up in it.
TEST_F(CacheListing, OldLayoutByReleaseOSAndHighestServicePack) {
    const SampleManifest m = Generate(OldLayout());
    ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
    EXPECT_EQ(m_listing.m_updatesForVersion[0].m_releaseId, 0);  // 16 is not read here
    EXPECT_EQ(m_listing.m_updatesForVersion[1].m_releaseId, 0);  // nor 15
    const UpdatesForVersion& r14 = m_listing.m_updatesForVersion[2];
    ASSERT_EQ(r14.m_releaseId, 14);
    for (int os : {1, 3, 6, 9}) {
        SCOPED_TRACE(os);
        const UpdatesForOS& e = r14.m_updatesForOS[os];
        EXPECT_EQ(e.m_osId, os);
        // SP10 is above SP9 although "SP10" sorts before "SP9" as text.
        EXPECT_EQ(e.m_spVersion.ToStr(false), "10");
        EXPECT_EQ(Sorted(e.m_spUpdates), Sorted(Names(m, "spupdate", 14, os, "10")));
        EXPECT_EQ(Sorted(e.m_additionalUpdates), Sorted(Names(m, "update", 14, os)));
        EXPECT_TRUE(e.m_spValid);
    }
    // The Unix group folder itself is never an entry; OS ids not written are empty.
    EXPECT_EQ(r14.m_updatesForOS[5].m_osId, 0);
    EXPECT_TRUE(r14.m_updatesForOS[5].m_additionalUpdates.empty());
    // OS 7 was not generated, yet its entry carries its own id, so a set id does not mean
    // contents. A major number of -1 marks an entry for which no service pack was found.
    EXPECT_EQ(r14.m_updatesForOS[7].m_osId, 7);
    EXPECT_TRUE(r14.m_updatesForOS[7].m_spUpdates.empty());
    EXPECT_EQ(r14.m_updatesForOS[7].m_spVersion.getMajorNum(), -1);
    EXPECT_FALSE(m_cache.IsCacheEmpty(&m_listing));
}

TEST_F(CacheListing, StrayEntriesArePassedOver) {
    SampleOptions o = OldLayout();
    o.strayFiles = true;
    const SampleManifest m = Generate(o);
    ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
    for (int os : {1, 9}) {
        const UpdatesForOS& e = m_listing.m_updatesForVersion[2].m_updatesForOS[os];
        EXPECT_EQ(Sorted(e.m_additionalUpdates), Sorted(Names(m, "update", 14, os)));
        EXPECT_EQ(e.m_spVersion.ToStr(false), "10");
    }
}

// A cache with nothing in the layouts read here gives an empty listing, not a failed read: both
// readers return true and IsCacheEmpty tells the difference. The second round holds release 16
// alone, which neither reader turns into contents.
TEST_F(CacheListing, EmptyCacheAndNewLayoutOnlyAreEmpty) {
    for (const std::vector<std::string>& kinds :
         {std::vector<std::string>{}, std::vector<std::string>{"16"}}) {
        SampleOptions o;
        o.kinds = kinds;
        o.osIds = {3, 16};
        o.updatesPerOS = 1;
        Generate(o);
        ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
        ASSERT_TRUE(m_cache.GetAllUpdatesInCacheNew(Prop(), &m_listing));
        EXPECT_TRUE(m_cache.IsCacheEmpty(&m_listing));
        // Release and OS ids are filled in although nothing was found, so emptiness cannot be
        // judged by them.
        EXPECT_EQ(m_listing.m_updatesForVersion[2].m_releaseId, 14);
        EXPECT_EQ(m_listing.m_updatesForVersion[2].m_updatesForOS[13].m_osId, 13);
        EXPECT_EQ(m_listing.m_updatesForVersion[1].m_releaseId, 15);
    }
    // A release above 15 has contents with a service-pack major of 0 already.
    m_cache.InitCacheInfo(&m_listing);
    m_listing.m_updatesForVersion[0].m_releaseId = 16;
    m_listing.m_updatesForVersion[0].m_updatesForOS[3].m_spVersion.setMajorNum(0);
    EXPECT_FALSE(m_cache.IsCacheEmpty(&m_listing));
}

TEST_F(CacheListing, Release15PerOSWithUpdatesTxt) {
    SampleOptions o;
    o.kinds = {"14", "15"};
    o.osIds = {1, 3, 9, 16};
    o.strayFiles = true;  // an invalid line in Updates.txt
    const SampleManifest m = Generate(o);
    ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
    // A copy, not a reference: the second reader works on the same listing, and a reference would
    // compare the entry with itself.
    const std::vector<std::string> old14 =
        m_listing.m_updatesForVersion[2].m_updatesForOS[9].m_additionalUpdates;
    ASSERT_TRUE(m_cache.GetAllUpdatesInCacheNew(Prop(), &m_listing));
    EXPECT_EQ(m_listing.m_updatesForVersion[2].m_updatesForOS[9].m_additionalUpdates, old14);
    const UpdatesForVersion& r15 = m_listing.m_updatesForVersion[1];
    ASSERT_EQ(r15.m_releaseId, 15);
    for (int os : {1, 3, 9, 16}) {
        SCOPED_TRACE(os);
        const UpdatesForOS& e = r15.m_updatesForOS[os];
        EXPECT_EQ(e.m_spVersion.ToStr(false), "10");
        // The new download model stamps release version and build on the service pack.
        EXPECT_EQ(e.m_spVersion.getReleaseVersion(), 10);
        // Release id 15 stands for version 10, and 116 is the build that
        // GetBuildNumberFromReleaseVersion gives for it.
        EXPECT_EQ(e.m_spVersion.getBuildNumber(), 116);
        EXPECT_EQ(e.m_spUpdates, Names(m, "spupdate", 15, os, "10"));  // file order
        EXPECT_EQ(Sorted(e.m_additionalUpdates), Sorted(Names(m, "update", 15, os)));
    }
}

// Covers two releases with two OSes each. Two files of 100 bytes per update make up the 200
// expected as required space.
TEST_F(CacheListing, IniRecordsOfOldLayoutAndRelease15) {
    SampleOptions o;
    o.kinds = {"14", "15"};
    o.osIds = {3, 9};
    o.filesPerUpdate = 2;
    o.fileSize = 100;
    const SampleManifest m = Generate(o);
    ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
    ASSERT_TRUE(m_cache.GetAllUpdatesInCacheNew(Prop(), &m_listing));
    ASSERT_TRUE(m_cache.GetINIInfo(&m_listing, Cache()));
    ASSERT_TRUE(m_cache.GetINIInfoNew(&m_listing, Cache(), nullptr));
    for (int position : {1, 2}) {
        for (int os : {3, 9}) {
            const UpdatesForOS& e = m_listing.m_updatesForVersion[position].m_updatesForOS[os];
            // Stops the test on a wrong count, because the loop uses the record's position to
            // index the two name lists.
            ASSERT_EQ(e.m_iniInfo.size(), e.m_spUpdates.size() + e.m_additionalUpdates.size());
            for (size_t i = 0; i < e.m_iniInfo.size(); ++i) {
                const INIInfoForPatch& ini = e.m_iniInfo[i];
                // Records form one run, service-pack updates first and the others after them. With
                // two service-pack updates, record 2 belongs to m_additionalUpdates[0], hence the
                // subtraction below.
                EXPECT_EQ(ini.IsSPUpdate, i < e.m_spUpdates.size());
                EXPECT_EQ(ini.PatchName, i < e.m_spUpdates.size()
                                             ? e.m_spUpdates[i]
                                             : e.m_additionalUpdates[i - e.m_spUpdates.size()]);
                EXPECT_EQ(ini.Packages, "Base,FileSystemCore,");
                EXPECT_EQ(ini.RebootPackages, "Base,");
                EXPECT_EQ(ini.SpaceReqd, 200u);
            }
        }
    }
    uint64_t total = 0;
    ASSERT_TRUE(m_cache.GetSpaceNeededAtCache(m_listing, total));
    // The counts of release 14 and OS 3 stand for each of the four release and OS pairs, so the
    // factor 4 holds as long as the generator writes equal numbers for them. With 2 service-pack
    // updates and 3 others per pair the total would be 200 * (8 + 12) = 4000.
    EXPECT_EQ(total, 200u * (Names(m, "spupdate", 14, 3, "10").size() * 4 +
                             Names(m, "update", 14, 3).size() * 4));
}

TEST_F(CacheListing, MissingRelease15IniFailsUnlessReducedUpdatesAreAllowed) {
    SampleOptions o;
    o.kinds = {"15"};
    o.osIds = {16};
    o.spVersions = {10};
    const SampleManifest m = Generate(o);
    // Takes the second name, so that one record is read before the gap is met. The generator has
    // to write at least two service-pack updates for this OS.
    const std::string sp = Names(m, "spupdate", 15, 16)[1];
    std::filesystem::remove(Cache() + "/QDUpdates/10.0.0/linux-x8664/ServicePacks/SP10/UpdateINI/" +
                            sp + ".ini");
    platform::log::LogCapture log(10);
    ASSERT_TRUE(m_cache.GetAllUpdatesInCacheNew(Prop(), &m_listing));
    EXPECT_FALSE(m_cache.GetINIInfoNew(&m_listing, Cache(), nullptr));
    EXPECT_TRUE(
        log.Contains("Reading SP update.ini files for release [15] and os type [16] "
                     "returned error"));
    // Reading stopped at the gap: the record of the first update was kept, and none followed, not
    // even for updates outside the service pack.
    EXPECT_EQ(m_listing.m_updatesForVersion[1].m_updatesForOS[16].m_iniInfo.size(), 1u);

    QDPlatformInfo::setNumber("UpdateFlags", "nAllowReducedUpdates", 1);
    // Drops the record left by the failed attempt, so that the count below comes from the second
    // read alone.
    m_cache.InitCacheInfo(&m_listing);
    ASSERT_TRUE(m_cache.GetAllUpdatesInCacheNew(Prop(), &m_listing));
    EXPECT_TRUE(m_cache.GetINIInfoNew(&m_listing, Cache(), nullptr));
    const UpdatesForOS& e = m_listing.m_updatesForVersion[1].m_updatesForOS[16];
    // The update without an INI file keeps its name in m_spUpdates but has no record. Records
    // behind the gap therefore move up by one and can no longer be matched to names by position.
    EXPECT_EQ(e.m_iniInfo.size(), e.m_spUpdates.size() - 1 + e.m_additionalUpdates.size());
}

TEST_F(CacheListing, PrintCacheInfoWritesEntriesWithContents) {
    Generate(OldLayout());
    platform::log::LogCapture log(10);
    ASSERT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(), &m_listing, false));
    m_listing.m_updatesForVersion[2].m_updatesForOS[3].m_spValid = false;
    ASSERT_TRUE(m_cache.PrintCacheInfo(&m_listing));
    EXPECT_TRUE(log.Contains("Rel : 14 [9.0.0]"));
    EXPECT_TRUE(log.Contains("OS : [Windows]  SP Number: [10]"));
    EXPECT_TRUE(log.Contains("OS : [linux]  SP Number: [10]"));
    EXPECT_TRUE(log.Contains("SP10 is corrupt for OS: 3 [WinX64]"));
    EXPECT_FALSE(log.Contains("OS : [aix]"));
}

TEST_F(CacheListing, UpdateFoldersOfAFolder) {
    const SampleManifest m = Generate(OldLayout());
    std::vector<std::string> names;
    // A folder that does not exist counts as one without updates: the call succeeds and the list
    // stays empty.
    EXPECT_TRUE(m_cache.GetUpdatesOnUnix((Cache() + "/nowhere").c_str(), &names));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(m_cache.GetUpdatesOnUnix((Cache() + "/QDUpdates/9.0.0/Unix/Updates/linux").c_str(),
                                         &names));
    EXPECT_EQ(Sorted(names), Sorted(Names(m, "update", 14, 9)));
    // The Windows form lists nothing, whatever the folder holds, and leaves the list alone.
    const std::vector<std::string> before = names;
    EXPECT_TRUE(
        m_cache.GetUpdatesOnWin((Cache() + "/QDUpdates/9.0.0/Unix/Updates/linux").c_str(), &names));
    EXPECT_EQ(names, before);
    EXPECT_TRUE(m_cache.GetUpdatesOnWin(nullptr, nullptr));
}

// Versions 9, 10 and 11 have a build number; the versions on either side get 0 instead of an
// error. Release ids are five above the version: 15 gives 10 and 17 gives 12.
TEST(CacheObject, BuildNumbersAndPackageOsTypes) {
    EXPECT_EQ(GetBuildNumberFromReleaseVersion(9), 84);
    EXPECT_EQ(GetBuildNumberFromReleaseVersion(10), 116);
    EXPECT_EQ(GetBuildNumberFromReleaseVersion(11), 80);
    EXPECT_EQ(GetBuildNumberFromReleaseVersion(8), 0);
    EXPECT_EQ(GetBuildNumberFromReleaseVersion(12), 0);
    _SPVersion sp(10);
    SetReleaseVersionBuildFromReleaseId(sp, 15);
    EXPECT_EQ(sp.getReleaseVersion(), 10);
    EXPECT_EQ(sp.getBuildNumber(), 116);
    // The same object is stamped again, so the 116 of the first call has to be overwritten with
    // the 0 of version 12, not kept.
    SetReleaseVersionBuildFromReleaseId(sp, 17);
    EXPECT_EQ(sp.getReleaseVersion(), 12);
    EXPECT_EQ(sp.getBuildNumber(), 0);

    QDUpdateCache cache(1, "text", 2, false);
    cache.SetPackageOsTypes();
    // A second call appends instead of replacing, so {1, 2, 3} becomes {1, 2, 3, 1, 2, 3}. Code
    // that wants each type once must call it once per object.
    cache.SetPackageOsTypes();
    EXPECT_EQ(cache.GetPackageOsTypes().at(1), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(cache.GetPackageOsTypes().at(2), (std::vector<int>{5, 5}));
}

}  // namespace

namespace {

TEST(LocalAndRemClientDetailsTest, FullConstructorTakesTheRemoteClientInfo) {
    UpdatePatches::RemClientInfo remote;
    remote.SetString(UpdatePatches::RemClientInfo::kHostName, "rc.example");
    remote.SetString(UpdatePatches::RemClientInfo::kCachePath, "/rc/cache");
    remote.SetInt(UpdatePatches::RemClientInfo::kClientId, 42);
    remote.SetInt(UpdatePatches::RemClientInfo::kBinarySetId, 3);
    remote.SetInt(UpdatePatches::RemClientInfo::kOsId, 16);
    remote.SetInt(UpdatePatches::RemClientInfo::kReleaseId, 16);
    // The neighbouring texts differ from "/src" and "t8", so an argument shifted by one place
    // would show in the members checked below.
    const LocalAndRemClientDetails d(9, "t1", "t2", "/src", "t4", "t5", "t6", "t7", "t8", &remote,
                                     true);
    EXPECT_EQ(d.m_jobId, 9u);
    EXPECT_EQ(d.m_sourceCachePath, "/src");
    EXPECT_EQ(d.m_text8, "t8");
    EXPECT_EQ(d.m_remoteHostName, "rc.example");
    EXPECT_EQ(d.m_remoteCachePath, "/rc/cache");
    EXPECT_EQ(d.m_remoteClientId, 42);
    EXPECT_EQ(d.m_remoteBinarySetId, 3);
    EXPECT_EQ(d.m_remoteOSId, 16);
    EXPECT_EQ(d.m_remoteReleaseId, 16);
    EXPECT_TRUE(d.m_emptyText1.empty() && d.m_emptyText2.empty() && d.m_emptyText3.empty() &&
                d.m_emptyText4.empty() && d.m_emptyText5.empty());
    EXPECT_FALSE(d.m_flag);
    EXPECT_EQ(d.m_number, 0u);
    EXPECT_TRUE(d.m_sync);
    EXPECT_EQ(d.m_applianceOSList, nullptr);
    // The numeric members of a default object must read 0 rather than be left uninitialised.
    const LocalAndRemClientDetails empty;
    EXPECT_EQ(empty.m_jobId, 0u);
    EXPECT_EQ(empty.m_remoteReleaseId, 0);
    EXPECT_TRUE(empty.m_remoteHostName.empty());
}

}  // namespace
