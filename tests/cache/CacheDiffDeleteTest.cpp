// Differences of two listings and deletion of what a listing names, on temporary copies of
// generated caches, checked with cp, find and diff -r.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/log/LogCapture.h"
#include "src/cache/QDUpdateCache.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/Process.h"

namespace {

using cachetest::CacheTest;
using testsupport::RunShell;

// Compares two cache listings with GetCacheDiff, gives listings to DeleteCache, and checks the
// folders left on disk against an independently prepared tree. A listing comes from a generated
// cache through List() or is filled by hand after InitCacheInfo; either way index 2 of
// m_updatesForVersion holds release 14 and m_updatesForOS is indexed by OS id. Need() puts one
// list of OS ids on the release entries, which GetCacheDiff takes as the OSes wanted. Listings are
// read before a deletion, since they describe the tree as it was then.
UpdatesAtCache Need(std::vector<int32_t> osIds) {
    UpdatesAtCache need;
    for (UpdatesForVersion& r : need.m_updatesForVersion) {
        r.m_needOSIds = osIds;
    }
    return need;
}

class CacheDiffDelete : public CacheTest {
  protected:
    // The order fixes the positions: 16 at index 0, 15 at 1 and 14 at 2. The tests fill and read
    // release 14 at index 2, so a different list here would break them.
    CacheDiffDelete() { cachetest::SetReleases({16, 15, 14}); }

    CacheProp Prop(const std::string& path) const { return CacheProp{path, "", "", false, "", ""}; }
    UpdatesAtCache List(const std::string& path) {
        UpdatesAtCache listing;
        EXPECT_TRUE(m_cache.GetAllUpadtesFromCache(Prop(path), &listing, false));
        return listing;
    }
    // Call it once per test, after Generate(): the target name is fixed, and a second cp -a onto
    // the existing folder would put the tree inside it instead of replacing it.
    std::string Copy() {
        const std::string copy = m_dir.str() + "/copy";
        EXPECT_EQ(RunShell("cp -a '" + Cache() + "' '" + copy + "'").exitCode, 0);
        return copy;
    }
    // Sorted because find prints in directory order. The text holds names alone, so it shows
    // additions and removals but not changed contents.
    std::string Tree(const std::string& path) {
        return RunShell("cd '" + path + "' && find . | sort").output;
    }

    QDUpdateCache m_cache{11, false};
};

samplecache::SampleOptions Options() {
    samplecache::SampleOptions o;
    o.kinds = {"14"};
    o.osIds = {1, 6, 9};  // Windows, and solaris and linux sharing the Unix group
    return o;
}

// Each row sets Windows updates in otherwise blank listings. With equal service-pack numbers the
// names missing on the other side come back, followed by the other side's last name unless extra
// is set. With unequal numbers the whole source list comes back, whichever number is higher.
TEST_F(CacheDiffDelete, NamedListsTable) {
    struct Case {
        const char* what;
        std::vector<std::string> source, other;
        int sourceSP, otherSP;
        bool extra;
        std::vector<std::string> expected;
    };
    // In the first row U3 is missing on the other side and U2, the last name there, is sent again,
    // giving {U3, U2}; extra mode leaves U2 out. Identical lists give nothing, not even the last
    // name. In the fourth row both sides hold U1, but 9 differs from 10, so it is sent.
    const Case cases[] = {
        {"same SP, resend other's last",
         {"U1", "U2", "U3"},
         {"U1", "U2"},
         10,
         10,
         false,
         {"U3", "U2"}},
        {"same SP, extra mode", {"U1", "U2", "U3"}, {"U1", "U2"}, 10, 10, true, {"U3"}},
        {"same SP, identical", {"U1", "U2"}, {"U1", "U2"}, 10, 10, false, {}},
        {"older SP", {"U1"}, {"U1", "U2"}, 9, 10, false, {"U1"}},
        {"newer SP", {"U1", "U2"}, {"U1", "U2"}, 11, 10, false, {"U1", "U2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdatesAtCache source, other, diff;
        m_cache.InitCacheInfo(&source);
        m_cache.InitCacheInfo(&other);
        for (UpdatesAtCache* l : {&source, &other}) {
            l->m_updatesForVersion[2].m_releaseId = 14;
            l->m_updatesForVersion[2].m_updatesForOS[1].m_osId = 1;
        }
        source.m_updatesForVersion[2].m_updatesForOS[1].m_spUpdates = c.source;
        source.m_updatesForVersion[2].m_updatesForOS[1].m_spVersion = _SPVersion(c.sourceSP);
        other.m_updatesForVersion[2].m_updatesForOS[1].m_spUpdates = c.other;
        other.m_updatesForVersion[2].m_updatesForOS[1].m_spVersion = _SPVersion(c.otherSP);
        UpdatesAtCache need = Need({1});
        ASSERT_TRUE(m_cache.GetCacheDiff(&source, &other, &diff, c.extra, need));
        const UpdatesForOS& d = diff.m_updatesForVersion[2].m_updatesForOS[1];
        EXPECT_EQ(d.m_spUpdates, c.expected);
        // The service-pack number is copied from the source even when no name differs, while the
        // ids stay 0. An empty entry is therefore recognised by its ids, not by its version.
        EXPECT_EQ(d.m_spVersion.getMajorNum(), c.sourceSP);
        EXPECT_EQ(d.m_osId, c.expected.empty() ? 0 : 1);
        EXPECT_EQ(diff.m_updatesForVersion[2].m_releaseId, c.expected.empty() ? 0 : 14);
    }
}

// The need list names OS 9 alone and works differently in the two modes: in normal mode it limits
// what is sent, in extra mode the OSes outside it are added in full.
TEST_F(CacheDiffDelete, NeedListsAndMissingRelease) {
    Generate(Options());
    UpdatesAtCache source = List(Cache());
    UpdatesAtCache nothing;
    m_cache.InitCacheInfo(&nothing);
    UpdatesAtCache diff;
    UpdatesAtCache need = Need({9});
    // The other side lacks release 14 entirely: everything of the needed OS is sent.
    ASSERT_TRUE(m_cache.GetCacheDiff(&source, &nothing, &diff, false, need));
    const UpdatesForVersion& r = diff.m_updatesForVersion[2];
    EXPECT_EQ(r.m_updatesForOS[9].m_spUpdates,
              source.m_updatesForVersion[2].m_updatesForOS[9].m_spUpdates);
    EXPECT_EQ(r.m_updatesForOS[9].m_additionalUpdates,
              source.m_updatesForVersion[2].m_updatesForOS[9].m_additionalUpdates);
    EXPECT_TRUE(r.m_updatesForOS[1].m_additionalUpdates.empty());  // not needed
    // In extra mode an OS that is not needed is taken whole.
    ASSERT_TRUE(m_cache.GetCacheDiff(&source, &nothing, &diff, true, need));
    EXPECT_EQ(diff.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates,
              source.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates);
}

// The rename gives each side a name the other lacks: u is missing on the remote side, v is surplus
// there. The first diff finds what to send; the second, with the sides swapped, what to delete.
TEST_F(CacheDiffDelete, DiffThenDeleteExtraOnRemoteCopy) {
    const samplecache::SampleManifest m = Generate(Options());
    const std::string remote = Copy();
    const std::string updates = "/QDUpdates/9.0.0/Windows/Updates/";
    const std::string u = m.Names("update", 14, 1).front();
    const std::string v = "win_9.0.0B84_9999";
    ASSERT_EQ(RunShell("mv '" + remote + updates + u + "' '" + remote + updates + v + "'").exitCode,
              0);

    UpdatesAtCache central = List(Cache());
    UpdatesAtCache other = List(remote);
    UpdatesAtCache need = Need({1, 6, 9});
    UpdatesAtCache lacks, extra;
    ASSERT_TRUE(m_cache.GetCacheDiff(&central, &other, &lacks, false, need));
    const std::vector<std::string>& sent =
        lacks.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates;
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), u);
    const std::string& last =
        other.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates.back();
    // The remote side's last name is sent again if the source has it too. If the remote listing
    // ends with v, which the source lacks, u is sent alone, giving 1; if it ends with a shared
    // name, that one follows u, giving 2. Both are accepted because the place of v depends on the
    // order of the listing.
    EXPECT_EQ(sent.size(), last == v ? 1u : 2u);
    EXPECT_TRUE(lacks.m_updatesForVersion[2].m_updatesForOS[9].m_additionalUpdates.empty());

    // Extra mode matters because this diff goes to DeleteCache: a last name repeated as in the
    // other mode would be a folder that both sides hold, and it would be deleted.
    ASSERT_TRUE(m_cache.GetCacheDiff(&other, &central, &extra, true, need));
    EXPECT_EQ(extra.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates,
              std::vector<std::string>{v});
    for (int os : {6, 9}) {
        EXPECT_TRUE(extra.m_updatesForVersion[2].m_updatesForOS[os].m_additionalUpdates.empty());
        EXPECT_TRUE(extra.m_updatesForVersion[2].m_updatesForOS[os].m_spUpdates.empty());
    }
    ASSERT_TRUE(m_cache.DeleteCache(Prop(remote), &extra));
    // If v were still there it would add a line of its own, and any other loss would too, so the
    // exact text proves both. The trailing slash is cut because diff prints the folder without it.
    const auto d = RunShell("diff -r '" + Cache() + "' '" + remote + "'");
    EXPECT_EQ(d.output,
              "Only in " + Cache() + updates.substr(0, updates.size() - 1) + ": " + u + "\n");
}

TEST_F(CacheDiffDelete, UnixServicePackDeletionKeepsOtherUnixSystems) {
    Generate(Options());
    const std::string expected = Copy();
    const std::string unix = "/QDUpdates/9.0.0/Unix";
    UpdatesAtCache listing = List(Cache());
    // Delete linux (9) wholly: its service-pack part in every SP folder and its updates.
    UpdatesAtCache target;
    m_cache.InitCacheInfo(&target);
    target.m_updatesForVersion[2].m_releaseId = 14;
    // The listing carries the updates of the highest service pack, SP10, yet the expected tree
    // loses the linux part of SP9 as well: the deletion is not limited to the service pack listed.
    target.m_updatesForVersion[2].m_updatesForOS[9] =
        listing.m_updatesForVersion[2].m_updatesForOS[9];
    ASSERT_EQ(RunShell("cd '" + expected + unix +
                       "' && rm -r ServicePacks/SP9/Updates/linux "
                       "ServicePacks/SP10/Updates/linux Updates/linux")
                  .exitCode,
              0);
    platform::log::LogCapture log;
    ASSERT_TRUE(m_cache.DeleteCache(Prop(Cache()), &target));
    const auto d = RunShell("diff -r '" + Cache() + "' '" + expected + "'");
    EXPECT_EQ(d.exitCode, 0) << d.output;
    EXPECT_TRUE(log.Contains("Successfully removed Feature Release <" + Cache() + unix +
                             "/ServicePacks/SP10/Updates/linux>"));

    // Then solaris (6) as well: the Unix group empties and goes, with nothing else touched.
    target.m_updatesForVersion[2].m_updatesForOS[9] = UpdatesForOS{};
    // The linux entry was reset just before, so this call names solaris alone and meets a Unix
    // group with nothing else left in it.
    target.m_updatesForVersion[2].m_updatesForOS[6] =
        listing.m_updatesForVersion[2].m_updatesForOS[6];
    ASSERT_TRUE(m_cache.DeleteCache(Prop(Cache()), &target));
    EXPECT_EQ(RunShell("ls '" + Cache() + "/QDUpdates/9.0.0'").output, "Windows\n");
}

// A listing may name an OS id without a row in the OS table (a Unix id, as any id above 4 counts):
// its part of the Unix group has no name, so nothing of it is removed, and the deletion goes on.
TEST_F(CacheDiffDelete, OSIdOutsideTheTableRemovesNothingOfIt) {
    Generate(Options());
    const std::string expected = Copy();
    UpdatesAtCache listing = List(Cache());
    UpdatesAtCache target;
    m_cache.InitCacheInfo(&target);
    target.m_updatesForVersion[2].m_releaseId = 14;
    target.m_updatesForVersion[2].m_updatesForOS[9] =
        listing.m_updatesForVersion[2].m_updatesForOS[9];
    // Index and update names stay those of linux; just the id inside the entry changes. The linux
    // folders exist, so a deletion that went by index 9 would remove them and show in the diff.
    target.m_updatesForVersion[2].m_updatesForOS[9].m_osId = 40;
    platform::log::LogCapture log;
    EXPECT_TRUE(m_cache.DeleteCache(Prop(Cache()), &target));
    EXPECT_TRUE(log.Contains("Skipping OS id [40]: it has no name in the OS table"));
    const auto d = RunShell("diff -r '" + Cache() + "' '" + expected + "'");
    EXPECT_EQ(d.exitCode, 0) << d.output;
}

// Naming Windows completely removes its service packs and updates, and the folders emptied by that
// follow, up to the Windows folder itself. The Unix group has to stay.
TEST_F(CacheDiffDelete, WindowsServicePacksAndEmptiedFoldersGo) {
    const samplecache::SampleManifest m = Generate(Options());
    UpdatesAtCache listing = List(Cache());
    UpdatesAtCache target;
    m_cache.InitCacheInfo(&target);
    target.m_updatesForVersion[2].m_releaseId = 14;
    target.m_updatesForVersion[2].m_updatesForOS[1] =
        listing.m_updatesForVersion[2].m_updatesForOS[1];
    target.m_updatesForVersion[2].m_updatesForOS[1].m_additionalUpdates.push_back(
        "win_9.0.0B84_4242");  // no longer there: counts as removed
    ASSERT_TRUE(m_cache.DeleteCache(Prop(Cache()), &target));
    EXPECT_EQ(RunShell("ls '" + Cache() + "/QDUpdates/9.0.0'").output, "Unix\n");
}

TEST_F(CacheDiffDelete, HostileUpdateNameRemovesNothing) {
    Generate(Options());
    // Taken over m_dir rather than the cache alone, so that a removal climbing out of the cache
    // tree would show too.
    const std::string before = Tree(m_dir.str());
    for (const char* name : {"../../..", "..", "a/../../b", "Windows\\..\\x", ""}) {
        SCOPED_TRACE(name);
        UpdatesAtCache target;
        m_cache.InitCacheInfo(&target);
        target.m_updatesForVersion[2].m_releaseId = 14;
        // The Windows service pack comes first: it would go if names were not checked up front.
        target.m_updatesForVersion[2].m_updatesForOS[1].m_osId = 1;
        target.m_updatesForVersion[2].m_updatesForOS[1].m_spUpdates = {"win_9.0.0B84-SP10_1"};
        target.m_updatesForVersion[2].m_updatesForOS[6].m_osId = 6;
        target.m_updatesForVersion[2].m_updatesForOS[6].m_additionalUpdates = {name};
        platform::log::LogCapture log;
        EXPECT_FALSE(m_cache.DeleteCache(Prop(Cache()), &target));
        EXPECT_TRUE(log.Contains("is not a folder name"));
        EXPECT_EQ(Tree(m_dir.str()), before);
    }
    // OS id 5 and 0 entries are skipped, never removing anything above the OS folders.
    UpdatesAtCache target;
    m_cache.InitCacheInfo(&target);
    target.m_updatesForVersion[2].m_releaseId = 14;
    target.m_updatesForVersion[2].m_updatesForOS[5].m_osId = 5;
    // These are plain folder names and pass the name check, so the id decides: 5 is the Unix group
    // as a whole. Skipping it is no failure, and the call returns true.
    target.m_updatesForVersion[2].m_updatesForOS[5].m_spUpdates = {"x"};
    target.m_updatesForVersion[2].m_updatesForOS[5].m_additionalUpdates = {"y"};
    EXPECT_TRUE(m_cache.DeleteCache(Prop(Cache()), &target));
    EXPECT_EQ(Tree(m_dir.str()), before);
}

}  // namespace
