// The package sync with a client against upd-peer serve over real TLS: the peer answers the
// question for installed packages (0x3C000019) with a list packed by Python's xdrlib or written
// in the peer's own notation, and the installed-package records (read back with sqlite3 or psql)
// and the list handed back show what was added and removed, on each engine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/xdr/QDSPRecords.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/server/remote/RemotePeerFixture.h"

namespace remotetest {
namespace {

using platform::db::DBValue;

constexpr int kJob = 77;
// Job statuses the test's client-status table gives the sync's events.
constexpr int kStatusMismatch = 4;     // 0x4400008A
constexpr int kStatusUnreachable = 5;  // 0x4400019B

// A port on loopback where nothing listens: bound, then closed.
std::string ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    return std::to_string(ntohs(address.sin_port));
}

// The xdrlib statements of a reply 0x3C00001A: status, error text, the package entries.
std::string ReplySnippet(int status, const std::optional<std::string>& error,
                         const std::vector<std::optional<std::string>>& packages) {
    auto text = [](const std::optional<std::string>& t) {
        return t ? "t(p, b'" + *t + "')" : std::string("t(p, None)");
    };
    std::string code = "p.pack_int(" + std::to_string(status) + "); " + text(error) +
                       "; p.pack_uint(" + std::to_string(packages.size()) + ")";
    for (const auto& package : packages) code += "; " + text(package);
    return code;
}

class PackageSyncTest : public RemotePeerTest {
  protected:
    void SetUp() override {
        RemotePeerTest::SetUp();
        // Clients of release 13 (legacy package names) and 12 (no SIM package ids).
        Exec(
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId, "
            "GUID, qddPort) VALUES (30, 'legacy13', 'legacy13.example.com', 12, 13, NULL, 8400), "
            "(31, 'old12', 'old12.example.com', 12, 12, NULL, 8400)");
        Exec(
            "INSERT INTO PatchClientStatus (JobStatus, MessageId, ShortName, Category) VALUES "
            "(4, 1140850826, 'Mismatch', 1), (5, 1140851099, 'Unreachable', 1)");
    }

    void SetRows(int clientId, const std::vector<int>& packages) {
        Exec("DELETE FROM SimInstalledPackages WHERE ClientId = ?", {DBValue::Int(clientId)});
        for (const int package : packages)
            Exec(
                "INSERT INTO SimInstalledPackages (ClientId, simPackageID, ReleaseId, HighestSP, "
                "SPMinorVersion, Name, Baseline, InstallState) VALUES (?, ?, 15, 24, 0, 'pkg', "
                "1, 1)",
                {DBValue::Int(clientId), DBValue::Int(package)});
    }
    // The client's installed packages as the engine's own client reads them, one a line.
    std::string Rows(int clientId) {
        return CliQuery("SELECT DISTINCT simPackageID FROM SimInstalledPackages WHERE ClientId = " +
                        std::to_string(clientId) + " AND InstallState <> 0 ORDER BY simPackageID");
    }
    int64_t JobStatus(int clientId) {
        const auto rows =
            Query("SELECT jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND clientId = ?",
                  {DBValue::Int(kJob), DBValue::Int(clientId)});
        int64_t status = -1;
        if (!rows.empty())
            rows[0][0].toInt(&status);
        return status;
    }
    // The legacy name under which release-13 clients report the SIM package.
    static std::string LegacyName(int simPackageId) {
        CQDPatchesUpdateDBServer server;
        const NameKey* table = server.GetPackageTable();
        for (int slot = 0; slot < server.GetPackageTableCount(); ++slot)
            if (table[slot].m_simPackageId == simPackageId && table[slot].m_name != nullptr)
                return table[slot].m_name;
        ADD_FAILURE() << "no legacy name for " << simPackageId;
        return {};
    }
};
UPD_DB_ENGINES(PackageSyncTest);

TEST_P(PackageSyncTest, AddedAndRemovedPackagesByRelease) {
    struct Case {
        const char* name;
        int clientId;
        std::vector<int> stored;
        std::vector<std::optional<std::string>> reported;
        bool result;
        std::list<int> handedBack;
        std::string rows;
        int64_t jobStatus;
    };
    const std::vector<Case> cases = {
        // 9 is added, 5 removed; 160 is never removed for not being reported.
        {"release 16", 6, {5, 7, 160}, {"7", "9"}, true, {7, 160, 9}, "7\n9\n160\n", -1},
        // The entry with a letter is refused; the others are still reconciled.
        {"release 15 with an invalid entry",
         5,
         {1},
         {"1", "12a", std::nullopt, "702"},
         false,
         {1, 702},
         "1\n702\n",
         kStatusMismatch},
        // Legacy names: 20 brings 801 along, the expired 901 goes, an unknown name is refused.
        {"release 13",
         30,
         {901, 5},
         {LegacyName(20), LegacyName(901), "NoSuchComponent"},
         false,
         {20, 801},
         "20\n801\n",
         kStatusMismatch},
        // The answer of an older client names no SIM packages: nothing is deleted (the first
        // peer's answer serves it).
        {"release 12", 31, {5, 7}, {"7", "9"}, true, {5, 7}, "5\n7\n", -1},
    };
    // The first peer answers with the list in its own notation, the second and third with
    // xdrlib's bytes; the last case asks the first peer again.
    constexpr std::size_t kPeers = 3;
    std::vector<std::string> snippets;
    for (std::size_t i = 1; i < kPeers; ++i)
        snippets.push_back(ReplySnippet(0, std::nullopt, cases[i].reported));
    const auto packed = PythonXdr(snippets);
    std::vector<std::string> scripts = {"on xdr 0x3C000019 reply xdr 0x3C00001A packages:7,9\n"};
    for (std::size_t i = 1; i < kPeers; ++i)
        scripts.push_back("on xdr 0x3C000019 reply xdr 0x3C00001A " +
                          Payload("reply" + std::to_string(i) + ".bin", packed[i - 1]) + "\n");
    StartPeers(scripts);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const PeerServer& peer = *m_peers[i < kPeers ? i : 0];
        SetRows(c.clientId, c.stored);
        CQDPatchesUpdateDBServer server("central", 1, HostOf(peer).c_str(), 1, nullptr, kJob, 0,
                                        false);
        server.SetDataForJMUpdate(kJob, c.clientId);
        std::list<int> list(c.stored.begin(), c.stored.end());
        EXPECT_EQ(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_INSTALL_SOFTWARE), c.result)
            << c.name;
        EXPECT_EQ(list, c.handedBack) << c.name;
        EXPECT_EQ(Rows(c.clientId), c.rows) << c.name;
        EXPECT_EQ(JobStatus(c.clientId), c.jobStatus) << c.name;
        EXPECT_TRUE(peer.Received("XDR", "0x3C000019")) << c.name;
    }
    // A client whose release is not known has nothing deleted either, and the sync fails.
    SetRows(99, {5, 7});
    CQDPatchesUpdateDBServer server("central", 1, HostOf(*m_peers[0]).c_str(), 1, nullptr, kJob, 0,
                                    false);
    server.SetDataForJMUpdate(kJob, 99);
    std::list<int> list{5, 7};
    EXPECT_FALSE(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_INSTALL_SOFTWARE));
    EXPECT_EQ(list, (std::list<int>{5, 7}));
    EXPECT_EQ(Rows(99), "5\n7\n");

    EXPECT_TRUE(m_log.Contains("Added row in SimInstalledPackages For ClientId [6] PackageId [9]"));
    EXPECT_TRUE(
        m_log.Contains("Deleted row From SimInstalledPackages For ClientId [6] PackageId [5]"));
    EXPECT_TRUE(m_log.Contains("Invalid SIM Package Id [12a] received from client"));
    EXPECT_TRUE(m_log.Contains("Not able to find SIM pkg Id for package [NoSuchComponent]"));
    EXPECT_TRUE(m_log.Contains("from client list as it is expired"));
}

// The list handed back is what the records hold after the sync, even where the caller's list
// or the client's answer would lead it astray.
TEST_P(PackageSyncTest, HandedBackListFollowsTheRecords) {
    StartPeers({"on xdr 0x3C000019 reply xdr 0x3C00001A packages:7,9,9\n",
                "on xdr 0x3C000019 reply xdr 0x3C00001A packages:7,9\n"});
    struct Case {
        const char* name;
        std::vector<int> stored;
        std::list<int> given;
        bool result;
        std::list<int> handedBack;
    };
    const std::vector<Case> cases = {
        // 5 twice in the caller's list, 9 twice in the answer: 5 leaves entirely, 9 comes once.
        {"duplicates", {5, 7}, {5, 5, 7}, true, {7, 9}},
        // The caller did not know of 8: its record stays and is handed back, and the sync says
        // the lists were not in line.
        {"record the caller did not know", {5, 7, 8}, {5, 7}, false, {7, 8, 9}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SetRows(6, c.stored);
        Exec("DELETE FROM JMZulmarinUpdateStatus");
        CQDPatchesUpdateDBServer server("central", 1, HostOf(*m_peers[i]).c_str(), 1, nullptr, kJob,
                                        0, false);
        server.SetDataForJMUpdate(kJob, 6);
        std::list<int> list = c.given;
        EXPECT_EQ(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_INSTALL_SOFTWARE), c.result)
            << c.name;
        EXPECT_EQ(list, c.handedBack) << c.name;
        EXPECT_EQ(Rows(6), c.result ? "7\n9\n" : "7\n8\n9\n") << c.name;
        EXPECT_EQ(JobStatus(6), c.result ? -1 : kStatusMismatch) << c.name;
    }
}

// A package recorded whose baseline cannot be recomputed leaves the client's baseline stale: the
// row stays, and the sync reports the lists as not in line.
TEST_P(PackageSyncTest, StaleBaselineAfterAnInsertFailsTheSync) {
    StartPeer("on xdr 0x3C000019 reply xdr 0x3C00001A packages:7,9\n");
    SetRows(6, {7});
    Exec("DELETE FROM JMZulmarinUpdateStatus");
    // Every update of a stored row is refused: the insert of 9 succeeds, its baseline reset not.
    if (onPostgres()) {
        Exec(
            "CREATE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RAISE "
            "EXCEPTION ''no updates''; END'");
        Exec(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON SimInstalledPackages FOR EACH ROW "
            "EXECUTE FUNCTION refuse_update()");
    } else {
        Exec(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON SimInstalledPackages BEGIN SELECT "
            "RAISE(ABORT, 'no updates'); END");
    }
    CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, kJob, 0, false);
    server.SetDataForJMUpdate(kJob, 6);
    std::list<int> list{7};
    EXPECT_FALSE(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_INSTALL_SOFTWARE));
    EXPECT_EQ(Rows(6), "7\n9\n");
    EXPECT_EQ(JobStatus(6), kStatusMismatch);
    EXPECT_TRUE(
        m_log.Contains("Failed to UpdateBaselineStatus for Client Id [ 6 ] and PackageId [ 9 ] "));
    EXPECT_FALSE(
        m_log.Contains("Added row in SimInstalledPackages For ClientId [6] PackageId [9]"));
}

TEST_P(PackageSyncTest, ClientFailureAndUnreachableClientTouchNoRow) {
    const auto packed = PythonXdr({ReplySnippet(1, "registry unreadable %s%n", {"9"})});
    StartPeer("on xdr 0x3C000019 reply xdr 0x3C00001A " + Payload("failed.bin", packed[0]) + "\n");
    SetRows(6, {5, 7});
    {
        CQDPatchesUpdateDBServer server("central", 1, PeerHost().c_str(), 1, nullptr, kJob, 0,
                                        false);
        server.SetDataForJMUpdate(kJob, 6);
        std::list<int> list{5, 7};
        EXPECT_FALSE(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_INSTALL_SOFTWARE));
        EXPECT_EQ(list, (std::list<int>{5, 7}));
        CZuString error;
        server.GetErrorMsg(error);
        EXPECT_EQ(error.str(), "Client failed to send list of installed packages");
        // The client's text is logged as it came, never used as a format.
        EXPECT_TRUE(m_log.Contains("registry unreadable %s%n"));
        EXPECT_EQ(JobStatus(6), kStatusMismatch);
    }
    EXPECT_EQ(Rows(6), "5\n7\n");

    CQDPatchesUpdateDBServer server("central", 1, ("127.0.0.1*peer-01*" + ClosedPort()).c_str(), 1,
                                    nullptr, kJob, 0, false);
    server.SetDataForJMUpdate(kJob, 5);
    std::list<int> list{1};
    EXPECT_FALSE(server.SyncDBWithPkgsOnClient(list, TK_JOBTYPE_REMOVE_SOFTWARE));
    EXPECT_TRUE(m_log.Contains("Failed to get list of installed packages on client [5]"));
    EXPECT_EQ(JobStatus(5), kStatusUnreachable);
    EXPECT_EQ(Rows(5), "1\n");
}

}  // namespace
}  // namespace remotetest
