// The console text of a client's updates made from its installed-package rows, the update names
// of newer releases, the sections of the central server's nodes and the installed-update summary
// made from the text, on a seeded database (SQLite, and PostgreSQL when a server is up).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using platform::db::DBValue;

TEST(ConsoleUpdateText, SortUpdatesCases) {
    struct Case {
        const char* list;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"5,3,", "3,5,"},
        {"7,", "7,"},  // one entry stays exactly as it was
        {"7", "7"},
        {",,7,,", ",,7,,"},
        {"", ""},
        {"3,,3,1", "1,3,"},  // duplicates and empty pieces go
        {"9,10,", "10,9,"},  // plain string order
        {"b(2),a(1),b(2),", "a(1),b(2),"},
    };
    for (const auto& c : cases) {
        std::string list = c.list;
        CQDPatchesUpdateDBServer::SortUpdates(list);
        EXPECT_EQ(list, c.expected) << c.list;
    }
}

// A package row of a test client: package, service pack number and letter, and the update texts
// (none for NULL).
struct Row {
    int package;
    int servicePack;
    int letter;
    std::optional<std::string> additional;
    std::optional<std::string> missing;
};

class ConsoleUpdateTextTest : public dbtest::DbEngineTest {
  protected:
    // Client 20 runs release 10, whose updates are shown by number.
    static constexpr int kOldClient = 20;

    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId, "
            "GUID, qddPort) VALUES (20, 'old20', 'old20.example.com', 12, 10, NULL, 8400)");
    }

    void SetRows(int clientId, const std::vector<Row>& rows) {
        Exec("DELETE FROM SimInstalledPackages WHERE ClientId = ?", {DBValue::Int(clientId)});
        for (const Row& row : rows) {
            auto text = [](const std::optional<std::string>& t) {
                return t ? DBValue::Text(*t) : DBValue::Null();
            };
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, AdditionalPatches, MissingPatches, Name, Baseline, InstallState) "
                "VALUES (?, ?, 15, ?, ?, ?, ?, 'pkg', 1, 1)",
                {DBValue::Int(clientId), DBValue::Int(row.package), DBValue::Int(row.servicePack),
                 DBValue::Int(row.letter), text(row.additional), text(row.missing)});
        }
    }

    void AddUpdateName(int releaseId, int osId, int updateId, const std::string& alias) {
        Exec(
            "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, AliasName) VALUES (?, ?, "
            "?, ?, ?)",
            {DBValue::Int(releaseId), DBValue::Int(osId),
             DBValue::Text("Update_" + std::to_string(updateId)), DBValue::Int(updateId),
             DBValue::Text(alias)});
    }

    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ConsoleUpdateTextTest);

TEST_P(ConsoleUpdateTextTest, TextOfOneMachine) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no service pack",
         {{1, 0, 0, "5", std::nullopt}, {702, 0, 0, "3", "4"}},
         "AdditionalUpdates:,3,5,"},
        {"single additional update", {{1, 0, 0, "7", std::nullopt}}, "AdditionalUpdates:,7,"},
        {"nothing at all", {{1, 0, 0, "None", "none"}}, ""},
        {"no rows", {}, ""},
        {"package below the service pack",
         {{1, 24, 1, "4,2", "NONE"}, {702, 24, 0, "99", "98"}},
         "ServicePack:24a [Missing for FileSystem; ],AdditionalUpdates:,2,4,"},
        {"missing and additional, each update once",
         {{1, 24, 0, "3", "9,8"}, {1101, 24, 0, "NoNe", "8"}},
         "ServicePack:24,MissingUpdates:,8,9,,AdditionalUpdates:,3,"},
        {"None in any case is empty", {{1, 24, 0, "nONE", "None"}}, "ServicePack:24"},
        {"outside package below the service pack adds nothing",
         {{1, 25, 0, std::nullopt, "6"}, {6500, 3, 0, "1", "2"}},
         "ServicePack:25,MissingUpdates:,6,"},
        {"package without a name",
         {{1, 25, 0, std::nullopt, std::nullopt}, {555, 24, 0, "1", ""}},
         "ServicePack:25 [Missing for ]"},
    };
    for (const auto& c : cases) {
        SetRows(kOldClient, c.rows);
        CQDPatchesUpdateDBServer server;
        std::string text = "kept:";
        EXPECT_TRUE(server.GetUpdateInfo(kOldClient, text, 0, false)) << c.name;
        EXPECT_EQ(text, std::string("kept:") + c.expected) << c.name;
    }
}

TEST_P(ConsoleUpdateTextTest, OnePackageOnly) {
    SetRows(kOldClient, {{1, 24, 0, "3", "9"}, {702, 25, 0, "4", std::nullopt}});
    CQDPatchesUpdateDBServer server;
    std::string text;
    EXPECT_TRUE(server.GetUpdateInfo(kOldClient, text, 1, true));
    EXPECT_EQ(text, "ServicePack:24,MissingUpdates:,9,,AdditionalUpdates:,3,");
    // A package the client does not have adds nothing.
    text.clear();
    EXPECT_TRUE(server.GetUpdateInfo(kOldClient, text, 1101, true));
    EXPECT_EQ(text, "");
}

// A package row or list that cannot be read fails the text, for one machine and for the nodes of
// the central server alike; what the caller had stays as it was.
TEST_P(ConsoleUpdateTextTest, UnreadableRowsAreAFailure) {
    SetRows(kOldClient, {{1, 24, 0, "3", "9"}});
    SetRows(8, {{1, 0, 0, "5", std::nullopt}});
    Exec("ALTER TABLE SimInstalledPackages RENAME COLUMN SPText TO SPTextMoved");
    CQDPatchesUpdateDBServer server;
    for (const int clientId : {kOldClient, 2, 8}) {
        std::string text = "kept:";
        EXPECT_FALSE(server.GetUpdateInfo(clientId, text, 0, false)) << clientId;
        EXPECT_EQ(text, "kept:") << clientId;
        text.clear();
        EXPECT_FALSE(server.GetUpdateInfo(clientId, text, 1, true)) << clientId;
        EXPECT_EQ(text, "") << clientId;
    }
    EXPECT_TRUE(m_log.Contains("Failed to read the installed updates of client [2]"));
    // The summary is left as it was rather than emptied.
    EXPECT_FALSE(server.populateSimInstalledUpdatesTbl(kOldClient, 1, "UpdateSync"));

    Exec("DROP TABLE SimInstalledPackages");
    std::string text;
    EXPECT_FALSE(server.GetUpdateInfo(kOldClient, text, 0, true));
    EXPECT_EQ(text, "");
}

// Client 5 runs release 15 on binary set 7 (update OS 22): its updates carry their names.
TEST_P(ConsoleUpdateTextTest, NamesOfNewerReleases) {
    AddUpdateName(15, 22, 12, "Fix12");
    AddUpdateName(15, 22, 13, "None");
    AddUpdateName(15, 1, 14, "OtherOs");
    SetRows(5, {{1, 24, 1, "14,13,12", "12"}});
    CQDPatchesUpdateDBServer server;
    std::string text;
    EXPECT_TRUE(server.GetUpdateInfo(5, text, 0, false));
    EXPECT_EQ(text,
              "ServicePack:24a,MissingUpdates:,Fix12(12),AdditionalUpdates:,Fix12(12),(13),14");

    std::string list = "123,abc,456,";
    AddUpdateName(15, 22, 123, "X");
    AddUpdateName(15, 22, 456, "nONe");
    server.LookupUpdateNames(list, 15, 22);
    EXPECT_EQ(list, "X(123),abc,(456)");
}

// The lookup's database errors leave each number as it is and are logged as what failed: a row
// that cannot be read (the cursor's fetch; the other update keeps its name), then a table that
// cannot be read (the cursor's open).
TEST_P(ConsoleUpdateTextTest, UpdateNamesThatCannotBeReadStayNumbers) {
    AddUpdateName(15, 22, 12, "Fix12");
    AddUpdateName(15, 22, 13, "Fix13");
    // Update 13's row holds a size beyond the 32 bits its column is read into.
    if (onPostgres())
        Exec("ALTER TABLE PatchINI ALTER COLUMN SpaceRequired TYPE BIGINT");
    Exec("UPDATE PatchINI SET SpaceRequired = 1099511627776 WHERE PatchId = 13");
    CQDPatchesUpdateDBServer server;
    std::string list = "12,13";
    server.LookupUpdateNames(list, 15, 22);
    EXPECT_EQ(list, "Fix12(12),13");
    EXPECT_TRUE(m_log.Contains("fetch cursor for PatchINI table for updateid[13]"));
    EXPECT_FALSE(m_log.Contains("OpenCursor for PatchINI failed"));

    m_log.Clear();
    Exec("ALTER TABLE PatchINI RENAME TO PatchINIMoved");
    list = "12,13";
    server.LookupUpdateNames(list, 15, 22);
    EXPECT_EQ(list, "12,13");
    EXPECT_TRUE(m_log.Contains("OpenCursor for PatchINI failed for updateid [12]. Error ["));
    EXPECT_TRUE(m_log.Contains("OpenCursor for PatchINI failed for updateid [13]. Error ["));
    EXPECT_FALSE(m_log.Contains("fetch cursor"));
}

// The central server 2 is virtual with nodes 8 (hvnode1) and 9 (hvnode2); a node's text also
// holds the packages of the central server itself.
TEST_P(ConsoleUpdateTextTest, SectionsOfTheCentralServerNodes) {
    SetRows(8, {{1, 0, 0, "5", std::nullopt}});
    CQDPatchesUpdateDBServer server;
    std::string text;
    EXPECT_TRUE(server.GetUpdateInfo(2, text, 0, false));
    EXPECT_EQ(text,
              "Node : hv [No Updates],Node : hvnode1,AdditionalUpdates:,5,,Node : hvnode2 [No "
              "Updates],");
    // A node asked for alone gives the same sections.
    text.clear();
    EXPECT_TRUE(server.GetUpdateInfo(9, text, 0, false));
    EXPECT_EQ(text,
              "Node : hv [No Updates],Node : hvnode1,AdditionalUpdates:,5,,Node : hvnode2 [No "
              "Updates],");
    // With the node check skipped only the machine itself.
    text.clear();
    EXPECT_TRUE(server.GetUpdateInfo(8, text, 0, true));
    EXPECT_EQ(text, "AdditionalUpdates:,5");
}

TEST_P(ConsoleUpdateTextTest, CentralServerOfOneNode) {
    Exec("DELETE FROM APP_ClientProp WHERE clientId = 2 AND attrName = 'IsVirtualClient'");
    SetRows(2, {{1, 24, 0, "5", std::nullopt}});
    CQDPatchesUpdateDBServer server;
    std::string text;
    EXPECT_TRUE(server.GetUpdateInfo(2, text, 0, false));
    EXPECT_EQ(text, "ServicePack:24,AdditionalUpdates:,5,");
}

TEST_P(ConsoleUpdateTextTest, UnixClientByItsPackage) {
    Exec(
        "INSERT INTO simAppTypeToPackage (AppTypeId, simOperatingSystemId, simPackageID) VALUES "
        "(1045, 0, 1)");
    SetRows(2, {{1, 24, 0, std::nullopt, std::nullopt}});
    CQDPatchesUpdateDBServer server;
    bool isVirtual = true;
    EXPECT_TRUE(server.IsThisUnixClient(5, 1045, isVirtual));
    EXPECT_FALSE(isVirtual);
    EXPECT_TRUE(server.IsThisUnixClient(2, 1045, isVirtual));
    EXPECT_TRUE(isVirtual);
    EXPECT_FALSE(server.IsThisUnixClient(7, 1045, isVirtual));

    std::string text;
    EXPECT_TRUE(server.GetUpdateInfo(2, text, 0, true));
    EXPECT_TRUE(m_log.Contains("Client [2] is unix virtual client..."));
}

// The summary is the text split again: service pack, missing and additional updates.
TEST_P(ConsoleUpdateTextTest, SummaryOfAClientWithPackages) {
    SetRows(kOldClient, {{1, 24, 1, "12,13", "7"}, {702, 24, 0, "1", std::nullopt}});
    CQDPatchesUpdateDBServer server;
    ASSERT_TRUE(server.populateSimInstalledUpdatesTbl(kOldClient, 1, "UpdateSync"));
    const auto rows = CliQuery(
        "SELECT SPMajor, SPMinor, MissingUpdates, AdditionalUpdates FROM "
        "SimInstalledUpdateSummary WHERE ClientId = 20 AND PackageId = 1");
    // The section mark in front of the additional updates stays with the missing ones.
    EXPECT_EQ(rows, "24|1|7,;|12,13,\n");

    SetRows(kOldClient, {{1, 0, 0, "3", std::nullopt}});
    ASSERT_TRUE(server.populateSimInstalledUpdatesTbl(kOldClient, 1, "UpdateSync"));
    EXPECT_EQ(CliQuery("SELECT SPMajor, SPMinor, MissingUpdates, AdditionalUpdates FROM "
                       "SimInstalledUpdateSummary WHERE ClientId = 20 AND PackageId = 1"),
              "0|0||3,\n");
}

}  // namespace
