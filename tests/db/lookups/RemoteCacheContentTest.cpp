// The content configuration of remote caches: the merge and search rules as tables, and the
// stored configuration read and written through the procedures on both engines.
#include <gtest/gtest.h>

#include <vector>

#include "platform/db/DBStatus.h"
#include "platform/db/schema/DBProcedureRegistry.h"
#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

namespace {

// Client, release and OS come first because together they are the key by which entries are
// matched. A null text leaves its field unset, while "" sets it to an empty text, and the tests
// use both.
PatchUAContentConfig Entry(int client, int rel, int os, int kind, const char* pkgs = nullptr,
                           std::vector<int> binarySets = {}, const char* synced = nullptr) {
    PatchUAContentConfig e;
    e.SetInt(PatchUAContentConfig::kUAClientId, client);
    e.SetInt(PatchUAContentConfig::kRelId, rel);
    e.SetInt(PatchUAContentConfig::kOsId, os);
    e.SetInt(PatchUAContentConfig::kSyncPackages, kind);
    e.SetInt(PatchUAContentConfig::kSyncUpdates, 1);
    // An empty vector leaves the field unset, so this helper cannot make an entry with a binary
    // set list that is set but empty.
    if (!binarySets.empty())
        e.SetIntList(PatchUAContentConfig::kBinarySetIds, binarySets);
    if (pkgs)
        e.SetString(PatchUAContentConfig::kPkgList, pkgs);
    if (synced)
        e.SetString(PatchUAContentConfig::kSyncedPkgList, synced);
    return e;
}

// Configs({}) appends nothing, which gives the tests a configuration without any entry.
PatchUAContentConfigs Configs(const std::vector<PatchUAContentConfig>& entries) {
    PatchUAContentConfigs c;
    for (const auto& e : entries) c.AppendObject(PatchUAContentConfigs::kConfigs, e);
    return c;
}

// The entries are copies: after a call that changes the configuration they must be read again. The
// list call's own result is not checked, so a configuration without entries simply gives an empty
// vector.
std::vector<PatchUAContentConfig> EntriesOf(const PatchUAContentConfigs& c) {
    std::vector<PatchUAContentConfig> out;
    c.GetObjectList(PatchUAContentConfigs::kConfigs, out);
    return out;
}

// An unset list and an empty one both come back as an empty vector; a test that cares about the
// difference has to ask isSet.
std::vector<int> IntList(const CNMessageBase& m, int position) {
    std::vector<int> v;
    m.GetIntList(position, v);
    return v;
}

// Each row merges a new entry into a stored one with the same key and gives the kind and list that
// remain. In the last row kind 2 gives way to 3, and "7,,8" with ",9" becomes "7,8,9,": empty
// pieces are dropped, the stored ids keep their place and the new one follows.
TEST(ContentConfigMerge, PackageKindsAndLists) {
    struct {
        int ownKind;
        const char* ownPkgs;
        int newKind;
        const char* newPkgs;
        int kind;
        const char* pkgs;
    } cases[] = {
        {2, "", 3, "", 3, ""},  // 2 takes any non-zero kind
        {3, "", 2, "", 3, ""},  // 3 is replaced only by 1
        {3, "", 1, "", 1, ""},
        {1, "4", 3, "5", 1, "4"},         // all packages: kind and list stay
        {0, nullptr, 0, nullptr, 0, ""},  // 0 takes 0; the list becomes the empty union
        {0, "", 2, "5,", 2, "5,"},
        {3, "7", 3, "5,7", 3, "7,5,"},  // own ids first, every id followed by a comma
        {2, "7,,8", 3, ",9", 3, "7,8,9,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownKind << " <- " << c.newKind);
        // The stored entry has binary set 7 and the new one 9 and 7, so the union is 7, 9: the
        // stored set stays in front and the repeated 7 is not added again.
        PatchUAContentConfigs list = Configs({Entry(6, 16, 22, c.ownKind, c.ownPkgs, {7})});
        EXPECT_TRUE(findAndInsertInUAContentConfigLst(
            &list, Entry(6, 16, 22, c.newKind, c.newPkgs, {9, 7})));
        auto entries = EntriesOf(list);
        // This has to stop the test, since the lines below index the first entry. A size of 2
        // would mean that the new entry was appended and not merged.
        ASSERT_EQ(entries.size(), 1u);
        // The fallback of -1 is no expected kind, so a kind that got lost cannot pass for 0.
        EXPECT_EQ(entries[0].GetIntOr(PatchUAContentConfig::kSyncPackages, -1), c.kind);
        EXPECT_EQ(entries[0].GetStringOr(PatchUAContentConfig::kPkgList), c.pkgs);
        EXPECT_EQ(IntList(entries[0], PatchUAContentConfig::kBinarySetIds),
                  (std::vector<int>{7, 9}))
            << "binary sets are merged whatever the kind";
    }
}

TEST(ContentConfigMerge, TheKeyIsCacheReleaseAndOS) {
    // Of the four calls that follow, the first matches this entry in all three parts and merges
    // into it; the others differ in one part each and are appended, which makes 1 + 3 = 4 entries.
    PatchUAContentConfigs list = Configs({Entry(6, 16, 22, 2, "5")});
    findAndInsertInUAContentConfigLst(&list, Entry(6, 16, 22, 3, "9"));  // same entry
    findAndInsertInUAContentConfigLst(&list, Entry(6, 16, 3, 3, "9"));   // another OS
    findAndInsertInUAContentConfigLst(&list, Entry(7, 16, 22, 3, "9"));  // another cache
    findAndInsertInUAContentConfigLst(&list, Entry(6, 15, 22, 3, "9"));  // another release
    EXPECT_EQ(EntriesOf(list).size(), 4u);
    PatchUAContentConfigs empty;
    findAndInsertInUAContentConfigLst(&empty, Entry(6, 16, 22, 2, "5"));
    EXPECT_EQ(EntriesOf(empty).size(), 1u) << "a list that was not set gets its first entry";
}

// The result has two levels, one item per release and in it one per OS. The first two entries
// share release 16 and OS 22, so 5,7 and 7,9 become 5, 7, 9 and the binary sets 7 and 7, 8 become
// 7, 8. OS 3 adds a second item under release 16, and release 15 a second release.
TEST(ContentConfigMerge, FileListsPerReleaseAndOS) {
    std::vector<FilesForRel> lists;
    findAndInsertInFileForRelList(Entry(6, 16, 22, 3, "5,7", {7}), &lists);
    findAndInsertInFileForRelList(Entry(6, 16, 22, 3, "7,9", {7, 8}), &lists);
    findAndInsertInFileForRelList(Entry(6, 16, 3, 2, "1", {3}), &lists);
    findAndInsertInFileForRelList(Entry(6, 15, 12, 2, "", {}), &lists);
    ASSERT_EQ(lists.size(), 2u);
    std::vector<FilesForOS> oses;
    lists[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    ASSERT_EQ(oses.size(), 2u);
    EXPECT_EQ(IntList(oses[0], FilesForOS::kPackageIds), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(IntList(oses[0], FilesForOS::kBinarySetIds), (std::vector<int>{7, 8}));
    EXPECT_EQ(IntList(oses[1], FilesForOS::kPackageIds), std::vector<int>{1});
    // The entry for release 15 had an empty package text. Its package list must still be set,
    // which IntList could not show, as it gives an empty vector in both cases.
    EXPECT_TRUE(
        lists[1].GetObjectList(FilesForRel::kFilesForOS)->at(0).isSet(FilesForOS::kPackageIds));

    // All packages: an empty list empties the OS's packages; a list adds its ids.
    findAndInsertInFileForRelList(Entry(6, 16, 3, 1, "4", {}), &lists);
    // The vector holds copies from before the call, so it is filled again to see the merged
    // packages, here and after the next call.
    lists[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    EXPECT_EQ(IntList(oses[1], FilesForOS::kPackageIds), (std::vector<int>{1, 4}));
    // The same kind 1 gives opposite results depending on the text: "4" was added to 1, while ""
    // now clears both ids. Only the packages are cleared; binary set 3 stays.
    findAndInsertInFileForRelList(Entry(6, 16, 3, 1, "", {}), &lists);
    lists[0].GetObjectList(FilesForRel::kFilesForOS, oses);
    EXPECT_TRUE(IntList(oses[1], FilesForOS::kPackageIds).empty());
    EXPECT_EQ(IntList(oses[1], FilesForOS::kBinarySetIds), std::vector<int>{3});
}

TEST(ContentConfigSearch, ConfiguredAndAllPackages) {
    // The two "In" flags are what the caller holds before the search, often the opposite of the
    // expected answer, so a flag that was not written shows up. With kind 0 they keep their
    // values, and with no entry for the OS both become false. For packages "3,9" with only "3,"
    // synced, the cache counts as configured but not complete, and that is logged; "4,3" for "3,4"
    // is complete, as order does not matter.
    struct {
        PatchUAContentConfig stored;
        const char* requested;
        bool configuredIn, allIn;
        bool configured, all;
        bool logged;
    } cases[] = {
        {Entry(6, 16, 22, 1, nullptr, {}, "All"), "", false, false, true, true, false},
        {Entry(6, 16, 22, 1, nullptr, {}, "aLL"), "", false, false, true, true, false},
        {Entry(6, 16, 22, 1, nullptr, {}, ""), "", false, false, true, false, false},
        {Entry(6, 16, 22, 2, "3,4", {}, "4,3"), "3,4", false, false, true, true, false},
        {Entry(6, 16, 22, 3, "3,9", {}, "3,"), "3,9", false, true, true, false, true},
        {Entry(6, 16, 22, 2, "", {}, "3"), "", false, false, true, true, false},
        {Entry(6, 16, 22, 2, "3", {}, ""), "3", false, true, false, false, true},
        {Entry(6, 16, 22, 0, "3", {}, "3"), "3", true, true, true, true, false},        // untouched
        {Entry(6, 16, 3, 1, nullptr, {}, "All"), "", true, true, false, false, false},  // none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.GetStringOr(PatchUAContentConfig::kSyncedPkgList));
        // A capture of its own for each case, because most rows expect no message and one from an
        // earlier row must not count.
        platform::log::LogCapture cap(10);
        bool configured = c.configuredIn;
        bool all = c.allIn;
        // The call returns true in all rows, even when no entry matches, so the answer is in the
        // two flags alone.
        EXPECT_TRUE(findInUAContentConfigLst(Configs({c.stored}), Entry(6, 16, 22, 2, c.requested),
                                             configured, all));
        EXPECT_EQ(configured, c.configured);
        EXPECT_EQ(all, c.all);
        EXPECT_EQ(cap.Contains("is not configured for the remote cache"), c.logged);
    }
    // One flag is carried through the three calls on purpose: a single entry with a non-zero kind
    // turns it on, and the last call can show that an empty configuration leaves it alone only
    // because it is already true.
    bool enabled = false;
    isPackageSyncupEnabled(Configs({Entry(6, 16, 22, 0), Entry(6, 16, 3, 0)}), enabled);
    EXPECT_FALSE(enabled);
    isPackageSyncupEnabled(Configs({Entry(6, 16, 22, 0), Entry(6, 16, 3, 2)}), enabled);
    EXPECT_TRUE(enabled);
    isPackageSyncupEnabled(Configs({}), enabled);
    EXPECT_TRUE(enabled) << "no entry leaves the flag as it was";
}

class RemoteCacheContentDbTest : public dbtest::DbEngineTest {
  protected:
    // The base class goes first, since the seed rows are written to the database it prepares.
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
    }
};
UPD_DB_ENGINES(RemoteCacheContentDbTest);

TEST_P(RemoteCacheContentDbTest, StoreReadAndTheOptimalSyncupFlag) {
    // Binary set 3 maps to new OS 3, binary set 7 to new OS 22; an entry of OS 0 keeps its own.
    ASSERT_TRUE(setPatchUAContent(
        Configs({Entry(6, 16, 22, 3, "5,7,", {99}), Entry(6, 16, 0, 1, nullptr, {41, 40})}), 1));
    PatchUAContentConfigs read;
    ASSERT_TRUE(getPatchUAContent(6, read));
    auto entries = EntriesOf(read);
    ASSERT_EQ(entries.size(), 2u);
    // The OS 0 entry comes back first although it was stored second, and its 41, 40 keep their
    // order. For OS 22 the 99 that was passed in is gone and the mapped binary set 7 stands in its
    // place.
    EXPECT_EQ(IntList(entries[0], PatchUAContentConfig::kBinarySetIds), (std::vector<int>{41, 40}));
    EXPECT_EQ(IntList(entries[1], PatchUAContentConfig::kBinarySetIds), std::vector<int>{7});
    EXPECT_EQ(entries[1].GetStringOr(PatchUAContentConfig::kPkgList), "5,7,");

    // Operation 2 records "5,7," as synced, then operation 1 stores the entry again with one more
    // package and no synced list; what the read returns shows whether the old synced list
    // survived. Each call records the list anew, so it does not depend on the call before. Index 1
    // is the OS 22 entry and relies on the OS 0 entry from above still being stored.
    auto syncedAfterRestore = [&](bool setFlag, int value) {
        if (setFlag)
            QDPlatformInfo::setNumber("UpdateFlags", "nPerformOptimalSyncup", value);
        EXPECT_TRUE(setPatchUAContent(Configs({Entry(6, 16, 22, 3, "5,7,", {}, "5,7,")}), 2));
        EXPECT_TRUE(setPatchUAContent(Configs({Entry(6, 16, 22, 3, "5,7,9,")}), 1));
        PatchUAContentConfigs now;
        EXPECT_TRUE(getPatchUAContent(6, now));
        return EntriesOf(now)[1].GetStringOr(PatchUAContentConfig::kSyncedPkgList, "<unset>");
    };
    // The run without the setting has to come first: the two after it write the number, and the
    // absent case could then no longer be seen.
    EXPECT_EQ(syncedAfterRestore(false, 0), "5,7,") << "absent: optimal sync-up (1)";
    EXPECT_EQ(syncedAfterRestore(true, 1), "5,7,");
    EXPECT_EQ(syncedAfterRestore(true, 0), "<unset>") << "0: the synced list is forgotten";

    // Operation 3 deletes the cache's entries: the read then gives an empty configuration.
    PatchUAContentConfig only;
    // The cache's client id is the only field set, and it is enough for the delete: the entries of
    // both OSes go.
    only.SetInt(PatchUAContentConfig::kUAClientId, 6);
    ASSERT_TRUE(setPatchUAContent(Configs({only}), 3));
    PatchUAContentConfigs none;
    ASSERT_TRUE(getPatchUAContent(6, none));
    EXPECT_TRUE(EntriesOf(none).empty());
    platform::log::LogCapture cap(10);
    // An operation other than the 1, 2 and 3 used above is refused with false and a logged
    // message.
    EXPECT_FALSE(setPatchUAContent(Configs({only}), 9));
    EXPECT_TRUE(cap.Contains("Unable to set UA Content info in PatchUAContentConfig table."));
}

// Replaces the registered body of a procedure for one test.
class ProcedureOverride {
  public:
    // The caller passes in the body to put back, as it is not read from the registry here; a wrong
    // one would stay registered for the tests that follow.
    ProcedureOverride(const char* name, platform::db::DBProcedure replacement,
                      platform::db::DBProcedure original)
        : m_name(name), m_original(std::move(original)) {
        platform::db::RegisterDBProcedure(m_name, platform::db::DBProcedureAccess::ReadOnly,
                                          std::move(replacement));
    }
    // Restoring in the destructor covers every way out of the scope, including a failed ASSERT,
    // which returns from the test early.
    ~ProcedureOverride() {
        platform::db::RegisterDBProcedure(m_name, platform::db::DBProcedureAccess::ReadOnly,
                                          m_original);
    }

  private:
    std::string m_name;
    platform::db::DBProcedure m_original;
};

TEST_P(RemoteCacheContentDbTest, AFailedReadIsNeverAnEmptyConfiguration) {
    ASSERT_TRUE(setPatchUAContent(Configs({Entry(6, 16, 22, 3, "5,")}), 1));
    // This differs from the stored entry in OS and kind, so both an emptied configuration and one
    // overwritten with the stored data would fail the comparison.
    const PatchUAContentConfigs before = Configs({Entry(6, 16, 3, 1)});
    // Only the first body reports an error status. The other three return 0, so a successful call
    // is not enough: there must be a row, its text must not be empty, and it must parse as a
    // configuration.
    struct {
        const char* why;
        platform::db::DBProcedure body;
        const char* logged;
    } cases[] = {
        {"the procedure fails",
         [](platform::db::DBProcedureCall& call) {
             call.error = "connection lost";
             return static_cast<int>(platform::db::DB_ERROR);
         },
         "connection lost"},
        {"no row", [](platform::db::DBProcedureCall&) { return 0; },
         "No content configuration was returned"},
        {"an empty text",
         [](platform::db::DBProcedureCall& call) {
             call.rows.push_back({platform::db::DBValue::Text("")});
             return 0;
         },
         "No content configuration was returned"},
        {"a text that is no configuration",
         [](platform::db::DBProcedureCall& call) {
             call.rows.push_back({platform::db::DBValue::Text("<Other/>")});
             return 0;
         },
         "Failed to unserialize UAContent xml string."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The override lives for one pass of the loop, so the registered body is back before the
        // next case installs its own.
        ProcedureOverride o("GetPatchUAContentConfig", c.body,
                            platform::db::procedures::GetPatchUAContentConfig);
        platform::log::LogCapture cap(10);
        PatchUAContentConfigs configs = before;
        EXPECT_FALSE(getPatchUAContent(6, configs));
        EXPECT_TRUE(configs == before) << "the caller's configuration is left as it was";
        EXPECT_TRUE(cap.Contains(c.logged));
    }
    // The real procedure runs again here, which also shows that the failures above came from the
    // replaced bodies and not from the stored data.
    PatchUAContentConfigs configs;
    EXPECT_TRUE(getPatchUAContent(6, configs)) << "the registered body is back";
}

}  // namespace
