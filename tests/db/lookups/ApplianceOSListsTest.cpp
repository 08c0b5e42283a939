// The appliance OS lists of a remote cache on both engines: the whole list replaces, the Unix
// list (with its feature-release filter) and the Windows list append, and a failing database
// leaves the caller's list as it was.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/log/LogCapture.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/version/FullVersion.h"
#include "src/db/lookups/ApplianceOSLists.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using UpdatePatches::QDApplianceOSInfo;
using UpdatePatches::QDApplianceOSInfoList;
using Entries = std::vector<std::pair<std::string, long long>>;

// Runs the six rows that SetUp adds for one client through the three lookups and compares the
// lists as pairs of name and type. ListOf builds the caller's list before a call and EntriesOf
// flattens it afterwards, so one comparison covers the content, the order and the entries that
// were there before. Type 0 goes to the Unix list, types 1 and 2 to the Windows list. The lookups
// return 0 on success, also when there is no row, and 1 when the database fails.
constexpr int kCache = 6;   // a remote cache of the fixture
constexpr int kNoOSes = 7;  // a remote cache whose clients run no appliance

// A null list gives an empty result, so an absent list and an empty one look alike here; a test
// that must tell them apart asks isSet. An entry without a type shows up as -1, a value no row
// uses.
Entries EntriesOf(const QDApplianceOSInfoList& list) {
    Entries out;
    if (const auto* items = list.GetObjectList(QDApplianceOSInfoList::kOSInfoList)) {
        for (const CNMessageBase& item : *items)
            out.emplace_back(item.GetStringOr(QDApplianceOSInfo::kName),
                             item.GetIntOr(QDApplianceOSInfo::kType, -1));
    }
    return out;
}

// With no entries AppendObject is never called, so the list field is not set at all.
QDApplianceOSInfoList ListOf(const Entries& entries) {
    QDApplianceOSInfoList list;
    for (const auto& [name, type] : entries) {
        QDApplianceOSInfo info;
        info.SetString(QDApplianceOSInfo::kName, name);
        info.SetInt(QDApplianceOSInfo::kType, type);
        list.AppendObject(QDApplianceOSInfoList::kOSInfoList, info);
    }
    return list;
}

// The feature release is held in eSPMajor, which is why 22 appears in the log as SP22. The release
// stays at 11 in every case, so only the feature release varies.
FullVersion FeatureRelease(int fr) {
    FullVersion v;
    v.Set(FullVersion::eRelease, 11);
    v.Set(FullVersion::eSPMajor, fr);
    return v;
}

class ApplianceOSListsTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // Inserted out of name order, so the sorting shows. The four rows of type 0 cover both
        // prefixes, a capitalised spelling and a name that matches neither.
        Exec(
            "INSERT INTO simClientApplianceOS (clientId, OSNameVersion, MainOSType) VALUES "
            "(6, 'rhel-8.6', 0), (6, 'frel-1.2', 0), (6, 'RHEL-9', 0), (6, 'ubuntu-20.04', 0), "
            "(6, 'Windows Server 2019', 2), (6, 'SQL Server 2019', 1)");
    }

    EvDebug log;
};
UPD_DB_ENGINES(ApplianceOSListsTest);

TEST_P(ApplianceOSListsTest, TheWholeListReplacesTheCallersEntries) {
    platform::log::LogCapture cap(10);
    QDApplianceOSInfoList list = ListOf({{"stale", 0}});
    ASSERT_EQ(upd::db::GetQDApplianceOSListFromDB(log, kCache, list), 0);
    // The procedure's order: by name, then type.
    EXPECT_EQ(EntriesOf(list), (Entries{{"RHEL-9", 0},
                                        {"SQL Server 2019", 1},
                                        {"Windows Server 2019", 2},
                                        {"frel-1.2", 0},
                                        {"rhel-8.6", 0},
                                        {"ubuntu-20.04", 0}}));
    EXPECT_TRUE(cap.Contains("Adding appliance OS [rhel-8.6] to the list"));

    // Starts with a stale entry again: the list must be replaced even when no row comes back to
    // replace it with.
    list = ListOf({{"stale", 0}});
    ASSERT_EQ(upd::db::GetQDApplianceOSListFromDB(log, kNoOSes, list), 0);
    // The field is set although it holds nothing, which EntriesOf alone could not show.
    EXPECT_TRUE(list.isSet(QDApplianceOSInfoList::kOSInfoList));
    EXPECT_TRUE(EntriesOf(list).empty()) << "no appliance: an empty list, no failure";
}

TEST_P(ApplianceOSListsTest, TheUnixListTakesFrelFromFeatureRelease23) {
    platform::log::LogCapture cap(10);
    struct {
        int featureRelease;
        // With 22, rhel-8.6 is appended and frel-1.2, RHEL-9 and ubuntu-20.04 are skipped. With
        // 23, frel-1.2 moves to the appended ones, ahead of rhel-8.6 by name order.
        Entries appended;
    } cases[] = {{22, {{"rhel-8.6", 0}}}, {23, {{"frel-1.2", 0}, {"rhel-8.6", 0}}}};
    for (const auto& c : cases) {
        // Without this the line that skips frel-1.2 at 22 would still be there at 23, where it
        // must be absent.
        cap.Clear();
        QDApplianceOSInfoList list = ListOf({{"kept", 0}});
        FullVersion version = FeatureRelease(c.featureRelease);
        ASSERT_EQ(upd::db::GetQDApplainceUnixOSListFromDB(log, kCache, list, version), 0);
        // The caller's own entry stays in front and the found ones follow it.
        Entries expected{{"kept", 0}};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(EntriesOf(list), expected) << "FR " << c.featureRelease;
        // Prefixes are compared case-sensitively; other Unix names are skipped with a line.
        EXPECT_TRUE(cap.Contains("Skipping appliance OS [RHEL-9] for Feature Release [SP" +
                                 std::to_string(c.featureRelease) + "] download"));
        EXPECT_TRUE(cap.Contains("Skipping appliance OS [ubuntu-20.04]"));
        // Compares two truth values: the line must be present at 22 and missing at 23.
        EXPECT_EQ(cap.Contains("Skipping appliance OS [frel-1.2]"), c.featureRelease == 22);
        EXPECT_FALSE(cap.Contains("Skipping appliance OS [Windows")) << "other types: no line";
        EXPECT_TRUE(cap.Contains("Adding UNIX appliance OS [rhel-8.6] to the list"));
    }
}

TEST_P(ApplianceOSListsTest, TheWindowsListTakesEveryOtherType) {
    platform::log::LogCapture cap(10);
    QDApplianceOSInfoList list = ListOf({{"kept", 2}});
    ASSERT_EQ(upd::db::GetQDApplainceWindowsOSListFromDB(log, kCache, list), 0);
    // Types 1 and 2 are both taken and ordered by name; the four rows of type 0 are left out.
    EXPECT_EQ(EntriesOf(list),
              (Entries{{"kept", 2}, {"SQL Server 2019", 1}, {"Windows Server 2019", 2}}));
    EXPECT_TRUE(cap.Contains("Adding Windows appliance OS [SQL Server 2019] to the list"));

    QDApplianceOSInfoList none;
    // 30 lies above the limit of 23, so the empty result comes from the missing rows and not from
    // the filter.
    FullVersion version = FeatureRelease(30);
    ASSERT_EQ(upd::db::GetQDApplainceWindowsOSListFromDB(log, kNoOSes, none), 0);
    ASSERT_EQ(upd::db::GetQDApplainceUnixOSListFromDB(log, kNoOSes, none, version), 0);
    EXPECT_TRUE(EntriesOf(none).empty());
}

TEST_P(ApplianceOSListsTest, ADatabaseErrorLeavesTheCallersList) {
    // Dropped only after SetUp has filled it, so the lookups themselves are what fails.
    Exec("DROP TABLE simClientApplianceOS");
    platform::log::LogCapture cap(10);
    const Entries before{{"kept", 0}};
    // One list goes through all three calls, so a single comparison at the end covers them. A
    // lookup that emptied the list before its read had succeeded would lose the kept entry.
    QDApplianceOSInfoList list = ListOf(before);
    FullVersion version = FeatureRelease(30);
    EXPECT_EQ(upd::db::GetQDApplianceOSListFromDB(log, kCache, list), 1);
    EXPECT_EQ(upd::db::GetQDApplainceUnixOSListFromDB(log, kCache, list, version), 1);
    EXPECT_EQ(upd::db::GetQDApplainceWindowsOSListFromDB(log, kCache, list), 1);
    EXPECT_EQ(EntriesOf(list), before);
    EXPECT_TRUE(cap.Contains("Unable to find UNIX appliance OSes associated to client [6] "));
    EXPECT_TRUE(cap.Contains("Unable to find Windows appliance OSes associated to client [6] "));
}

}  // namespace
