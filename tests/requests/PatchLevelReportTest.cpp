// Patch-level reports stored on a seeded database (SQLite, and PostgreSQL when a server is up):
// the rows afterwards as the engine's own client reads them, a failing package among others, legacy
// names, the job status, killed updates, the in-process report and the reply status table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/version/SPVersion.h"
#include "platform/xdr/QDSPRecords.h"
#include "src/requests/PatchLevelReport.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/ReportStoreGate.h"
#include "src/shared/locks/ClientMutex.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/Process.h"

namespace {

using platform::db::DBValue;

// A report as a client builds it; the texts live as long as the object.
class Report {
  public:
    Report(std::string client, std::vector<std::pair<std::string, std::string>> packages,
           int jobId = 0, int jobStatus = 0)
        : m_client(std::move(client)),
          m_host(m_client + ".example.com"),
          m_packages(std::move(packages)) {
        for (auto& [package, update] : m_packages)
            m_entries.push_back({package.data(), update.data()});
        m_record.jobId = jobId;
        m_record.jobStatus = jobStatus;
        m_record.clientHost = m_host.data();
        m_record.clientName = m_client.data();
        m_record.packageCount = static_cast<uint32_t>(m_entries.size());
        m_record.packages = m_entries.empty() ? nullptr : m_entries.data();
    }
    QDSP_RemoteSPUpdateReq80& record() { return m_record; }

  private:
    std::string m_client;
    std::string m_host;
    std::vector<std::pair<std::string, std::string>> m_packages;
    std::vector<QDSP_PlatformPatchInfo> m_entries;
    QDSP_RemoteSPUpdateReq80 m_record{};
};

class PatchLevelReportTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        // Client 5 (release 15) has packages 1 and 702 installed; client 10 is a release-8.0
        // client (release id 13) with the legacy packages 10 ("QDCentralServer") and 2001.
        Install(5, 702);
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId) "
            "VALUES (10, 'old8', 'old8.example.com', 1, 13)");
        Install(10, 10);
        Install(10, 2001);
        QDPI_Focus::setFocus("hv");
    }
    void TearDown() override {
        QDPI_Focus::setFocus(nullptr);
        DbEngineTest::TearDown();
    }
    void Install(int client, int package) {
        Exec(
            "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, InstallState) "
            "VALUES (?, ?, 15, 1)",
            {DBValue::Int(client), DBValue::Int(package)});
    }
    // One package's stored update information, as the engine's own client prints it.
    std::string Stored(int client, int package) {
        return CliQuery(
            "SELECT HighestSP, AdditionalPatches, MissingPatches FROM SimInstalledPackages WHERE "
            "ClientId = " +
            std::to_string(client) + " AND simPackageID = " + std::to_string(package));
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(PatchLevelReportTest);

TEST_P(PatchLevelReportTest, UpdateStringsAreStoredPerPackage) {
    struct Case {
        const char* update;
        const char* stored;  // HighestSP|AdditionalPatches|MissingPatches
    };
    const std::vector<Case> cases = {
        {"ServicePack:14;AdditionalUpdates:A(12),B(34);MissingUpdates:56", "14|12,34,|56"},
        {"AdditionalUpdates:12,34", "0|12,34|None"},
        {"MissingUpdates:56;AdditionalUpdates:12", "0|None|56"},
        {"AdditionalUpdates:A(12),B34;MissingUpdates:56", "0|None|None"},
        {"ServicePack:24", "24|None|None"},
    };
    for (const auto& c : cases) {
        CQDPatchesUpdateDBServer server;
        Report report("client5", {{"702", c.update}});
        EXPECT_TRUE(server.setPatchInfoInDB(report.record())) << c.update;
        EXPECT_EQ(Stored(5, 702), std::string(c.stored) + "\n") << c.update;
    }
    EXPECT_TRUE(m_log.Contains("Incorrect update string received. 'B34' "));
}

// An update string in which no section stands where it is looked for says nothing of the
// package: it is refused with the reason, and the level stored before stays (it is not reset to
// service pack 0). A package of the same report with a proper string is stored.
TEST_P(PatchLevelReportTest, UpdateStringsWithoutASectionAreRefused) {
    CQDPatchesUpdateDBServer server;
    Report first("client5", {{"702", "ServicePack:24;AdditionalUpdates:7"}});
    ASSERT_TRUE(server.setPatchInfoInDB(first.record()));
    ASSERT_EQ(Stored(5, 702), "24|7|None\n");
    for (const char* update : {"", ";", ";;;", "Service Pack:3", "junk"}) {
        SCOPED_TRACE(update);
        Report report("client5", {{"702", update}, {"1", "ServicePack:25"}});
        EXPECT_FALSE(server.setPatchInfoInDB(report.record()));
        CZuString error;
        server.GetErrorMsg(error);
        EXPECT_EQ(error.str(),
                  "The update string of SIMPKGID [702] of client [client5] holds no section "
                  "(ServicePack:, AdditionalUpdates: or MissingUpdates:); it was not stored");
        EXPECT_EQ(Stored(5, 702), "24|7|None\n");
        EXPECT_EQ(Stored(5, 1), "25|None|None\n");
    }
}

TEST_P(PatchLevelReportTest, FailingPackageLeavesTheOthersStored) {
    // The central server's level of package 1 is service pack 30: client 5 reaches it.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "InstallState) VALUES (2, 702, 16, 30, 1)");
    Exec("UPDATE SimInstalledPackages SET Baseline = 2 WHERE ClientId = 5");
    CQDPatchesUpdateDBServer server;
    // Package 1101 is not installed on the client: it fails, and the packages before and after
    // it are stored; every failure is told.
    Report report("client5", {{"1", "ServicePack:30;AdditionalUpdates:7"},
                              {"1101", "ServicePack:30"},
                              {"702", "ServicePack:30"},
                              {"0x", "ServicePack:30"}});
    EXPECT_FALSE(server.setPatchInfoInDB(report.record()));
    CZuString error;
    server.GetErrorMsg(error);
    // Every refused package is named, in the order of the report.
    EXPECT_EQ(error.str(),
              "Failed to get Client ID associated with SIMPKGID [1101]; [0x] : Unknown Application "
              "or Platform Name");
    EXPECT_TRUE(m_log.Contains("Failed to get Client ID associated with SIMPKGID [1101]"));
    EXPECT_EQ(Stored(5, 1), "30|7|None\n");
    EXPECT_EQ(Stored(5, 702), "30|None|None\n");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledPackages WHERE simPackageID = 1101"), 0);
    // The baseline was recomputed from what was stored: client 5 is no longer below it.
    EXPECT_TRUE(m_log.Contains("Successfully updated baseline status for client [client5"));
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledPackages WHERE ClientId = 5 AND "
                       "Baseline = 2"),
              0);

    // A second report of the same packages stores them again over what the first left.
    Report again("client5", {{"1", "ServicePack:31"}, {"1101", "ServicePack:31"}});
    EXPECT_FALSE(server.setPatchInfoInDB(again.record()));
    EXPECT_EQ(Stored(5, 1), "31|None|None\n");
    EXPECT_EQ(Stored(5, 702), "30|None|None\n");
}

// Reports waiting for a client's mutex (held here, as a slow refresh of client 5 would) give
// up their store slots: more of them than there are slots hold back no other client's report.
TEST_P(PatchLevelReportTest, HeldClientMutexHoldsBackNoOtherClient) {
    FXNamedMutex* held = checkAndCreateMutex(5);
    ASSERT_NE(held, nullptr);
    const std::size_t waiting = upd::server::ReportStoreGate::Slots() + 1;
    std::atomic<std::size_t> storedFor5{0};
    std::vector<std::thread> reports;
    for (std::size_t i = 0; i < waiting; ++i)
        reports.emplace_back([&storedFor5] {
            CQDPatchesUpdateDBServer server;
            Report report("client5", {{"702", "ServicePack:30"}});
            if (server.setPatchInfoInDB(report.record()))
                ++storedFor5;
        });
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return m_log.Count("Trying to get the lock on clientId[5]") >= waiting; },
        std::chrono::seconds(30)));

    std::atomic<bool> otherStored{false};
    std::thread other([&otherStored] {
        CQDPatchesUpdateDBServer server;
        Report report("old8", {{"qdcentralserver", "ServicePack:3"}});
        otherStored = server.setPatchInfoInDB(report.record());
    });
    EXPECT_TRUE(testsupport::WaitFor([&] { return otherStored.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(storedFor5.load(), 0u);
    EXPECT_EQ(Stored(10, 10), "3|None|None\n");

    releaseMutex(held, 5);
    other.join();
    for (auto& report : reports) report.join();
    EXPECT_EQ(storedFor5.load(), waiting);
    EXPECT_EQ(Stored(5, 702), "30|None|None\n");
}

TEST_P(PatchLevelReportTest, UnknownClientStoresNothing) {
    CQDPatchesUpdateDBServer server;
    Report report("nobody", {{"1", "ServicePack:30"}});
    EXPECT_FALSE(server.setPatchInfoInDB(report.record()));
    EXPECT_TRUE(m_log.Contains("Failed to get release Id of client [0]"));
    CZuString error;
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Failed to get release Id of client [nobody]");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledPackages WHERE ClientId = 0"), 0);
}

TEST_P(PatchLevelReportTest, LegacyNames) {
    CQDPatchesUpdateDBServer server;
    Report report("old8", {{"qdcentralserver", "ServicePack:3"},
                           {"NWFS", "ServicePack:4"},
                           {"NDS", "ServicePack:5"},
                           {"InstallJobType", "1"}});
    EXPECT_TRUE(server.setPatchInfoInDB(report.record()));
    EXPECT_EQ(Stored(10, 10), "3|None|None\n");
    EXPECT_EQ(Stored(10, 2001), "4|None|None\n");
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM SimInstalledPackages WHERE simPackageID = 0"), 0)
        << "NDS has no SIM package and is not stored";
    EXPECT_TRUE(m_log.Contains("doesn't support to pass the jobType"));

    CQDPatchesUpdateDBServer second;
    Report unknown("old8", {{"NoSuchComponent", "ServicePack:6"}});
    EXPECT_FALSE(second.setPatchInfoInDB(unknown.record()));
    CZuString error;
    second.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "[NoSuchComponent] : Unknown Application or Platform Name");
}

// What a report leaves on the server for the rest of the call: the report's job, and the text of
// its last refusal (an 8.0 client's job type passed as a package is ignored and still told), or
// none; each report on the same server starts without the text the one before left.
TEST_P(PatchLevelReportTest, AReportLeavesItsJobAndLastTextOnTheServer) {
    CQDPatchesUpdateDBServer server;
    CZuString error;
    Report unknown("nobody", {{"1", "ServicePack:30"}}, 87);
    EXPECT_FALSE(server.setPatchInfoInDB(unknown.record()));
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Failed to get release Id of client [nobody]");
    EXPECT_EQ(server.GetJobId(), 87u);

    Report legacy("old8", {{"qdcentralserver", "ServicePack:3"}, {"InstallJobType", "1"}}, 88);
    EXPECT_TRUE(server.setPatchInfoInDB(legacy.record()));
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(),
              "[InstallJobType] is passed as package name as the 8.0 client doesn't support to "
              "pass the jobType for updating the jobStatus. Ignoring it..");
    EXPECT_EQ(server.GetJobId(), 88u);
    EXPECT_TRUE(
        m_log.Contains(" 88 CQDPatchesUpdateDBServer::SetPatchInfoInDBApp Successfully "
                       "added update info for client [old8] SIMPKGID [10]"))
        << "the package store's lines carry the report's job";

    Report level("client5", {{"702", "ServicePack:30"}});
    EXPECT_TRUE(server.setPatchInfoInDB(level.record()));
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "");
    EXPECT_EQ(server.GetJobId(), 0u);

    // One package stored on its own: its refusal is the server's error text.
    EXPECT_FALSE(server.SetPatchInfoInDBApp("client5", 702, "nothing"));
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(),
              "The update string of SIMPKGID [702] of client [client5] holds no section "
              "(ServicePack:, AdditionalUpdates: or MissingUpdates:); it was not stored");
    EXPECT_EQ(Stored(5, 702), "30|None|None\n");
}

TEST_P(PatchLevelReportTest, BaselineAndJobStatusFollowTheReport) {
    // The central server's own level of package 702 is service pack 30.
    Exec(
        "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
        "InstallState) VALUES (2, 702, 16, 30, 1)");
    CQDPatchesUpdateDBServer server;
    // Client 5 has a Unix binary set: its job status 3 ("Completed") is a job status.
    Report below("client5", {{"702", "ServicePack:24"}}, 77, 3);
    EXPECT_TRUE(server.setPatchInfoInDB(below.record()));
    EXPECT_TRUE(
        m_log.Contains(" 77 CQDPatchesUpdateDBServer::setPatchInfoInDB Computing the updates"))
        << "the lines carry the job";
    _BaselineStatus status;
    server.GetUpdateStatus(5, status, true);
    EXPECT_EQ(status.m_status, 2);
    EXPECT_EQ(CliQuery("SELECT jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = 77 AND "
                       "clientId = 5"),
              "3\n");

    CQDPatchesUpdateDBServer again;
    Report level("client5", {{"702", "ServicePack:30"}});
    EXPECT_TRUE(again.setPatchInfoInDB(level.record()));
    _BaselineStatus match;
    again.GetUpdateStatus(5, match, true);
    EXPECT_NE(match.m_status, 2);
}

TEST_P(PatchLevelReportTest, KilledUpdatesOfOlderServicePacksAreDropped) {
    Exec(
        "INSERT INTO PatchINI (ReleaseId, OSId, PatchName, PatchId, Servicepacks) VALUES (14, 3, "
        "'u12', 12, 'SP10,SP12'), (14, 3, 'u34', 34, 'SP14'), (14, 3, 'u56', 56, 'SP12,SP16')");
    CQDPatchesUpdateDBServer server;
    std::string list = "56,34,12,78,0x";
    EXPECT_TRUE(server.removeKilledUpdates(list, 14, 3, _SPVersion("SP14")));
    EXPECT_EQ(list, "0x,34,56,78,");
    EXPECT_TRUE(m_log.Contains("Update 12 is treated as killed"));
    std::string newer = "12,34";
    EXPECT_TRUE(server.removeKilledUpdates(newer, 15, 3, _SPVersion("SP14")));
    EXPECT_EQ(newer, "12,34");
}

TEST_P(PatchLevelReportTest, InProcessReportCopiesItsErrorIntoTheBuffer) {
    // client5's host reports package 1101, which is not installed on it.
    QDPlatformInfo::setString("ClientHostNames", "client5.example.com", "client5");
    NameValList installed;
    installed.Add("1101", "ServicePack:30");
    char error[16] = "untouched";
    EXPECT_FALSE(SetPatchInfoInDB(nullptr, "client5.example.com", &installed, nullptr, error, 0, 0,
                                  0, nullptr, sizeof error));
    EXPECT_EQ(std::string(error), "Failed to get C") << "cut to the buffer";
    EXPECT_TRUE(
        m_log.Contains("Failed to set patch information in the database, Error <Failed "
                       "to get C>"));
    EXPECT_TRUE(m_log.Contains("Updates installed for package [1101] : [ServicePack:30]"));

    // A host of no registered client fails with the server's reason: it finds no release.
    std::snprintf(error, sizeof error, "untouched");
    EXPECT_FALSE(SetPatchInfoInDB(nullptr, "unknown.example.com", &installed, nullptr, error, 0, 0,
                                  0, nullptr, sizeof error));
    EXPECT_EQ(std::string(error), "Failed to get r");
    EXPECT_TRUE(
        m_log.Contains("Failed to set patch information in the database, Error <Failed to get r>"));
}

TEST_P(PatchLevelReportTest, ARequestWithoutDataIsNotStored) {
    // No session either: the reply cannot be sent, which the log says.
    CQDPatchesUpdateDBServer server;
    EXPECT_FALSE(server.replywithprocessing(nullptr));
    CZuString error;
    server.GetErrorMsg(error);
    EXPECT_EQ(error.str(), "Null receive data buffer");
    EXPECT_TRUE(m_log.Contains("No data in the message <QDSP_RemoteSPUpdateReq80>"));
    EXPECT_TRUE(m_log.Contains("Failed to send message <3c000002> to <>. Error: no session"));
}

TEST(PatchLevelReplyStatus, Table) {
    struct Case {
        bool stored;
        int release;
        int baseline;
        int status;
    };
    const std::vector<Case> cases = {
        {true, 16, 1, 0},  {true, 16, 2, 100}, {true, 14, 2, 100},
        {true, 13, 2, 0},  {false, 16, 1, 1},  {false, 14, 2, 100},
        {false, 13, 2, 1}, {true, 16, 0, 0},   {true, 16, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upd::requests::PatchReportReplyStatus(c.stored, c.release, c.baseline), c.status)
            << c.stored << " " << c.release << " " << c.baseline;
}

}  // namespace
