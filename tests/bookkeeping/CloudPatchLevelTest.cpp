// The patch-level agreement of a cloud's clients, read through the database procedure from
// installed-package rows on each engine: one application type, two types that not every client
// runs, a client behind the baseline, missing updates and the determination's failures. Also the
// order of additional-update lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/bookkeeping/PatchLevelForFASTMWT.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using platform::db::DBValue;

TEST(AdditionalUpdateOrder, HighestNumberedUpdateDecides) {
    struct Case {
        std::vector<std::string> left;
        std::vector<std::string> right;
        int expected;
    };
    const std::vector<Case> cases = {
        {{"12"}, {"9"}, 1},
        {{"9", "12"}, {"12"}, 0},
        {{"12", "abc"}, {"12"}, 0},  // diagnostic updates take no part
        {{"abc"}, {}, 0},            // no numbered update on either side: both -1
        {{}, {"1"}, -1},
        {{"007"}, {"7"}, 0},
        {{"123456789012345678901234567890"}, {"99"}, 1},  // beyond any integer type
        {{""}, {"0"}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CQDPatchesUpdateDBServer::compareAdditionalUpdates(c.left, c.right), c.expected)
            << testing::PrintToString(c.left) << " vs " << testing::PrintToString(c.right);
    EXPECT_TRUE(CQDPatchesUpdateDBServer::isDiagUpdate("12a"));
    EXPECT_FALSE(CQDPatchesUpdateDBServer::isDiagUpdate("12"));
    EXPECT_FALSE(CQDPatchesUpdateDBServer::isDiagUpdate(""));
}

// One installed-package row: client, package (1 runs application type 33, 702 type 34), service
// pack and minor number, additional and missing updates (none for NULL).
struct PackageRow {
    int client;
    int package;
    int servicePack;
    int minor;
    std::optional<std::string> additional;
    std::optional<std::string> missing;
};

class CloudPatchLevelTest : public dbtest::DbEngineTest {
  protected:
    static constexpr int kCloud = 3;

    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        Exec(
            "INSERT INTO simAppTypeToPackage (AppTypeId, simOperatingSystemId, simPackageID) "
            "VALUES (34, 0, 702)");
    }

    // Puts the clients into the cloud and replaces their installed-package rows.
    void SetCloud(const std::vector<int>& clients, const std::vector<PackageRow>& rows) {
        Exec("DELETE FROM APP_CloudClient");
        Exec("DELETE FROM SimInstalledPackages");
        for (const int client : clients)
            Exec("INSERT INTO APP_CloudClient (cloudId, clientId) VALUES (?, ?)",
                 {DBValue::Int(kCloud), DBValue::Int(client)});
        auto text = [](const std::optional<std::string>& t) {
            return t ? DBValue::Text(*t) : DBValue::Null();
        };
        for (const PackageRow& row : rows)
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, AdditionalPatches, MissingPatches, Name, Baseline, "
                "InstallState) VALUES (?, ?, 16, ?, ?, ?, ?, 'pkg', 1, 1)",
                {DBValue::Int(row.client), DBValue::Int(row.package), DBValue::Int(row.servicePack),
                 DBValue::Int(row.minor), text(row.additional), text(row.missing)});
    }

    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(CloudPatchLevelTest);

TEST_P(CloudPatchLevelTest, VerdictPerCloud) {
    struct Case {
        const char* name;
        std::vector<int> clients;
        std::vector<PackageRow> rows;
        int result;
        bool verdict;
        int event;  // 0: none
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"one type, all agree",
         {5, 6},
         {{5, 1, 24, 1, "12,13", "None"}, {6, 1, 24, 1, "13,12", std::nullopt}},
         1,
         true,
         0,
         {}},
        {"one type, one client behind",
         {5, 6},
         {{5, 1, 24, 0, std::nullopt, std::nullopt}, {6, 1, 24, 1, std::nullopt, std::nullopt}},
         1,
         false,
         0x4400016F,
         {"client5", "24", "None", "24a", "None"}},
        {"one type, behind on updates",
         {5, 6, 7},
         {{5, 1, 24, 0, "5,7", std::nullopt},
          {6, 1, 24, 0, "7,5,9", std::nullopt},
          {7, 1, 24, 0, "5,7,9", std::nullopt}},
         1,
         false,
         0x4400016F,
         {"client5", "24", "5,7", "24", "5,7,9"}},
        // Client 6 does not run the second type, although it agrees on the first: whether it
        // agrees on the second cannot be told, so the determination fails.
        {"two types, not every client runs both",
         {5, 6},
         {{5, 1, 24, 0, "3", std::nullopt},
          {5, 702, 25, 0, std::nullopt, std::nullopt},
          {6, 1, 24, 0, "3", std::nullopt}},
         0,
         false,
         0x44000143,
         {" "}},
        {"two types, behind on the second",
         {5, 6, 7},
         {{5, 1, 24, 0, std::nullopt, std::nullopt},
          {5, 702, 25, 0, std::nullopt, std::nullopt},
          {6, 1, 24, 0, std::nullopt, std::nullopt},
          {6, 702, 25, 0, std::nullopt, std::nullopt},
          {7, 1, 24, 0, std::nullopt, std::nullopt},
          {7, 702, 25, 2, std::nullopt, std::nullopt}},
         1,
         false,
         0x4400016F,
         {"client5", "25", "None", "25b", "None"}},
        {"one client", {5}, {{5, 1, 20, 0, "1", std::nullopt}}, 1, true, 0, {}},
        {"no rows", {5, 6}, {}, 0, false, 0x44000143, {" "}},
        {"missing updates stop the check",
         {5, 6},
         {{5, 1, 24, 0, std::nullopt, "nOnE"}, {6, 1, 30, 0, std::nullopt, "41,42"}},
         1,
         false,
         0x44000050,
         {"6", "33", "41,42"}},
        // The highest level ignores the diagnostic update and keeps client 5; the comparison
        // does not, so client 6 is off the baseline.
        {"diagnostic update",
         {5, 6},
         {{5, 1, 24, 0, "12", std::nullopt}, {6, 1, 24, 0, "12,diag1", std::nullopt}},
         1,
         false,
         0x4400016F,
         {"cache6", "24", "12,diag1", "24", "12"}},
    };
    for (const Case& c : cases) {
        SetCloud(c.clients, c.rows);
        EvMessageContainer message;
        bool verdict = !c.verdict;
        EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(kCloud, &verdict, &message), c.result)
            << c.name;
        EXPECT_EQ(verdict, c.verdict) << c.name;
        EXPECT_EQ(message.GetMessageID(), c.event) << c.name;
        EXPECT_EQ(message.GetArgumentTexts(), c.arguments) << c.name;
    }
}

TEST_P(CloudPatchLevelTest, InvalidCloudTouchesNothing) {
    EvMessageContainer message(0x1234);
    bool verdict = true;
    EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(0, &verdict, &message), 0);
    EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(-4, &verdict, &message), 0);
    EXPECT_TRUE(verdict);
    EXPECT_EQ(message.GetMessageID(), 0x1234);
    EXPECT_TRUE(m_log.Contains("Invalid cloudId passed [0]"));
    EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(kCloud, nullptr, &message), 0);
    EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(kCloud, &verdict, nullptr), 0);
}

// Rows that cannot be read are no agreement: the determination fails.
TEST_P(CloudPatchLevelTest, UnreadableRowsFailTheDetermination) {
    SetCloud({5, 6}, {{5, 1, 24, 0, std::nullopt, std::nullopt}});
    Exec("DROP TABLE APP_CloudClient");
    EvMessageContainer message;
    bool verdict = true;
    EXPECT_EQ(areFastMWTClientsAtSamePatchLevel(kCloud, &verdict, &message), 0);
    EXPECT_FALSE(verdict);
    EXPECT_EQ(message.GetMessageID(), 0x44000143);
    EXPECT_TRUE(
        m_log.Contains("Eror while determining patch level of FAST MWT clients from "
                       "cloud [3]"));
}

// The baseline of each type in the log, and the comparison step by step.
TEST_P(CloudPatchLevelTest, BaselineAndComparisonSteps) {
    EvMessageContainer message;
    PatchLevelForFASTMWT levels(kCloud, nullptr, message);
    ASSERT_TRUE(levels.addClientPatchLevelForAppType(5, 33, 24, 0, "7,5"));
    ASSERT_TRUE(levels.addClientPatchLevelForAppType(6, 33, 24, 1, "None"));
    ASSERT_TRUE(levels.addClientPatchLevelForAppType(6, 34, 0, 0, nullptr));
    EXPECT_EQ(levels.GetClientCount(), 2);
    EXPECT_EQ(levels.GetAppTypes(), (std::vector<int32_t>{33, 34}));
    std::string release, updates;
    ASSERT_TRUE(levels.getFormattedPathLevel(5, 33, release, updates));
    EXPECT_EQ(release + "|" + updates, "24|5,7");
    EXPECT_FALSE(levels.getFormattedPathLevel(5, 34, release, updates));

    PatchLevelForFASTMWT::COMPARE_PATCH_LEVEL_RESULT result = PatchLevelForFASTMWT::COMPARE_NONE;
    EXPECT_FALSE(levels.comparePatchLevelToBaseLine(5, 33, result));  // no baseline yet
    EXPECT_FALSE(levels.setBaseLine(0));
    EXPECT_FALSE(levels.setBaseLine(99));
    ASSERT_TRUE(levels.setBaseLine(33));
    EXPECT_TRUE(levels.logBaseLineStaus());
    EXPECT_TRUE(m_log.Contains(
        "FAST Client Patch Base Line :AppType [33]Feature Release:24a  Additional Updates: None"));
    ASSERT_TRUE(levels.comparePatchLevelToBaseLine(5, 33, result));
    EXPECT_EQ(result, PatchLevelForFASTMWT::COMPARE_DOES_NOT_MATCH_BASELINE);
    ASSERT_TRUE(levels.comparePatchLevelToBaseLine(6, 33, result));
    EXPECT_EQ(result, PatchLevelForFASTMWT::COMPARE_MATCHES_BASELINE);

    // Client 5 is off the baseline of the first type: the check ends there.
    bool verdict = true;
    EXPECT_TRUE(levels.checkIfAllClientsAreAtSamePatchLevel(verdict));
    EXPECT_FALSE(verdict);
    EXPECT_EQ(message.GetArgumentTexts(),
              (std::vector<std::string>{"client5", "24", "5,7", "24a", "None"}));
}

}  // namespace
