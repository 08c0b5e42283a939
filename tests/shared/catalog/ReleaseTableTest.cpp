/*
 * Checks how the release table is filled, from a fake catalogue or from the local product version,
 * and how its rows are then looked up. The table is a global that is not filled again once a fill
 * has succeeded, so every test empties it first, through ScopedCatalogue or
 * ClearReleasesSupported. The fills are judged by their result, by a copy of the whole table
 * including unused rows, and by the lines they log.
 */
#include "src/shared/catalog/ReleaseTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/QDPlatformInfo.h"
#include "src/shared/catalog/UpdateTables.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "tests/shared/SharedTestHome.h"
#include "tests/shared/catalog/FakeReleaseSource.h"

namespace {

using sharedtest::Catalogue;
using sharedtest::ScopedCatalogue;

struct Row {
    std::string name;
    int id;
    bool operator==(const Row&) const = default;
};

// Copies the rows while holding the table's lock, so that callers compare and print them after it
// has been released.
std::vector<Row> Table() {
    QdCriticalSectionLock lock(getHVReleaseInfoCS());
    std::vector<Row> rows;
    for (const TK_ReleaseInfo& r : ReleasesSupported) rows.push_back({r.name, r.id});
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row; a
// failed comparison then prints ids and names.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.id << ", \"" << row.name << "\"}";
}

TEST(ReleaseTable, FillsFromTheDatabase) {
    struct Case {
        std::vector<ReleaseRow> rows;
        int finalStatus;
        bool result;
        std::vector<Row> table;
        const char* line;  // a line the fill must log
    };
    // The table has three places, so the fourth release, 9.0, is dropped in the first case. Names
    // are padded to three parts: "11" and "11.0" both become "11.0.0". A fill that fails partway
    // returns false but leaves the rows it had already stored. The length limit applies to the
    // padded name: 13 characters plus ".0.0" make 17, more than 15.
    const Case cases[] = {
        {{{"12.0", 17}, {"11.0", 16}, {"10.0", 15}, {"9.0", 14}},
         100,
         true,
         {{"12.0.0", 17}, {"11.0.0", 16}, {"10.0.0", 15}},
         "Already reached the number of Releases supported [3]"},
        {{{"11", 16}, {"10.0", 15}, {"9", 14}},
         100,
         true,
         {{"11.0.0", 16}, {"10.0.0", 15}, {"9.0.0", 14}},
         "Now leaving release info section."},
        {{{"11.0", 16}},
         100,
         true,
         {{"11.0.0", 16}, {"", 0}, {"", 0}},
         "Only [1] entries exists in DB for release info. Defaulting all others to 0"},
        {{}, 100, true, {{"", 0}, {"", 0}, {"", 0}}, "Only [0] entries exists in DB"},
        {{{"11.0", 16}},
         1000,
         false,
         {{"11.0.0", 16}, {"", 0}, {"", 0}},
         "DB query returns error [1000:deadlock victim]"},
        // A name that does not fit the table's 15 characters is refused, not cut.
        {{{"12.0", 17}, {"1234567890123", 16}},
         100,
         false,
         {{"12.0.0", 17}, {"", 0}, {"", 0}},
         "Release name [1234567890123.0.0] of release id [16] is longer than 15 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sharedtest::TestHome home;
        ScopedCatalogue catalogue(c.rows, c.finalStatus);
        EXPECT_EQ(SetReleasesSupported(), c.result);
        EXPECT_EQ(Table(), c.table);
        EXPECT_TRUE(home.log().Contains(c.line));
        EXPECT_TRUE(home.log().Contains("Now entering release info section."));
    }
}

TEST(ReleaseTable, FailedFillIsTriedAgainAndADoneFillIsNot) {
    sharedtest::TestHome home;
    ScopedCatalogue catalogue({{"11.0", 16}}, 1000);
    EXPECT_FALSE(SetReleasesSupported());
    // The fake reads the catalogue on every call, so this change reaches the next fill. That fill
    // opens a new reader, which starts again at the first row.
    Catalogue().finalStatus = 100;
    EXPECT_TRUE(SetReleasesSupported());
    EXPECT_EQ(Catalogue().opened, 2);
    // A fill that read the catalogue again would store 13.0 and raise `opened` to 3; the unchanged
    // count and id show that it did not.
    Catalogue().rows = {{"13.0", 18}};
    EXPECT_TRUE(SetReleasesSupported());
    EXPECT_EQ(Catalogue().opened, 2);
    EXPECT_TRUE(home.log().Contains("ReleaseSupported data is already initialized."));
    EXPECT_EQ(GetRelIdFromIndex(0), 16);

    // The client variant changes nothing once the table is filled.
    SetReleasesSupportedOnClient();
    EXPECT_EQ(Table(), (std::vector<Row>{{"11.0.0", 16}, {"", 0}, {"", 0}}));
}

TEST(ReleaseTable, MissingRowBufferFailsTheFill) {
    sharedtest::TestHome home;
    ScopedCatalogue catalogue({{"11.0", 16}});
    // Must come after the ScopedCatalogue, whose constructor resets this flag. The fake still
    // reports a row with status 0, so only the null row pointer can make the fill fail.
    Catalogue().nullRow = true;
    EXPECT_FALSE(SetReleasesSupported());
    EXPECT_TRUE(home.log().Contains("Data pointer is empty"));
}

TEST(ReleaseTable, NoDatabaseReaderFailsTheFill) {
    sharedtest::TestHome home;
    // No ScopedCatalogue is made here, so no factory is installed: the destructor of an earlier
    // one has set it back to null.
    ClearReleasesSupported();
    EXPECT_FALSE(SetReleasesSupported());
}

TEST(ReleaseTable, FillsFromTheLocalProductVersion) {
    struct Case {
        const char* version;  // null: not configured
        std::vector<Row> table;
    };
    const std::vector<Row> fallback{{"11.0.0", 16}, {"10.0.0", 15}, {"9.0.0", 14}};
    // The number before the first dot picks the newest release, and the two before it follow: 12
    // gives ids 17, 16 and 15. What comes after the dot is not checked, but the dot itself is
    // needed, so "12" gets the fallback, as do a missing or non-numeric first part.
    const Case cases[] = {
        {"12.x", {{"12.0.0", 17}, {"11.0.0", 16}, {"10.0.0", 15}}},
        {"12.0.3.1", {{"12.0.0", 17}, {"11.0.0", 16}, {"10.0.0", 15}}},
        {"12", fallback},
        {".5", fallback},
        {"", fallback},
        {"twelve.0", fallback},
        {nullptr, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        sharedtest::TestHome home;
        ClearReleasesSupported();
        if (c.version != nullptr) {
            ASSERT_EQ(QDPlatformInfo::setString("", "sProductVersion", c.version), 1);
        }
        SetReleasesSupportedOnClient();
        EXPECT_EQ(Table(), c.table);
        EXPECT_TRUE(home.log().Contains("RelId " + std::to_string(c.table[2].id) + ",RelName " +
                                        c.table[2].name));
        if (c.version == nullptr) {
            EXPECT_TRUE(home.log().Contains("Failed to get Product version from the registry."));
        }
        // Leaves the table empty after the last case too, so that no later test finds it filled.
        ClearReleasesSupported();
    }
}

TEST(ReleaseTable, LookupsByIndexIdAndName) {
    sharedtest::TestHome home;
    ScopedCatalogue catalogue({{"12.0", 17}, {"11.0", 16}, {"10.0", 15}});
    ASSERT_TRUE(SetReleasesSupported());
    // An index outside 0 to 2 gives 0, the same id that an unused row holds.
    const int ids[][2] = {{-1, 0}, {0, 17}, {2, 15}, {3, 0}};
    for (const auto& c : ids) EXPECT_EQ(GetRelIdFromIndex(c[0]), c[1]) << c[0];
    EXPECT_EQ(GetNameFromIndex(1), "11.0.0");
    EXPECT_EQ(GetNameFromIndex(3), "");
    EXPECT_EQ(GetRelNameFromId(15), "10.0.0");
    EXPECT_EQ(GetRelNameFromId(14), "");
    EXPECT_EQ(GetRelIdFromName("11.0.0"), 16);
    // Names are compared in their stored, padded form, so the catalogue's own spelling "11.0" is
    // not found.
    EXPECT_EQ(GetRelIdFromName("11.0"), -1);
    EXPECT_EQ(GetIndexForRelId(15), 2);
    EXPECT_EQ(GetIndexForRelId(0), -1);
}

}  // namespace
