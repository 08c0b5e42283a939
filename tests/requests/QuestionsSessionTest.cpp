// The questions and reports of clients and remote caches over real TLS: upd-host serves, clients
// registered with upd-host client add put them with upd-peer ask (several on one session where
// they can), and what the host stored is read back with sqlite3 and from the home's logs.
//
// ctest runs each case as a process of its own, so each case has a host of its own; its home is a
// copy of one made once with every client of the cases registered and given its certificate
// (tests/support/ServedHome.h), which spares each case an init and the registrations.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/OutputText.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/Process.h"
#include "tests/support/ServedHome.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

// Every client of the cases, each with its certificate, registered side by side: the central
// server's release is 16.
const HomeRecipe kQuestionsHome{
    "questions",
    {{"client", "add", "alpha", "--release", "16", "--cert"},
     {"client", "add", "beta", "--cert"},
     {"client", "add", "old14", "--release", "14", "--host", "old14.example", "--cert"},
     {"client", "add", "old15", "--release", "15", "--cert"},
     {"client", "add", "old15b", "--release", "15", "--cert"},
     {"client", "add", "cache16", "--release", "16", "--cert"},
     {"client", "add", "cache15", "--release", "15", "--cert"},
     {"client", "add", "cache1", "--cert"},
     {"client", "add", "proxy1", "--cert"},
     // A certificate of the instance's CA for a machine that is no registered client.
     {"cert", "issue", "stranger"},
     // The central server's own, which its poller of content-delivery downloads speaks with.
     {"cert", "issue", CentralName()}},
    "",
    true};

class QuestionsSession : public testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::make_unique<TempDir>();
        m_served =
            std::make_unique<ServedHome>(UPD_HOST_BIN, kQuestionsHome, m_dir->path() / "home");
        ASSERT_EQ(m_served->Copy(), "");
        // Every line of the update server's log, details included.
        ASSERT_EQ(m_served->SetDebugLevel(10), "");
        ASSERT_EQ(m_served->Serve(), "");
        m_server = &m_served->server();
        m_port = m_served->port();
    }
    void TearDown() override {
        m_served.reset();
        m_dir.reset();
    }

    // The questions (upd-peer ask words) one client puts on one session.
    struct Session {
        std::string client;
        std::vector<std::string> words;
        bool noReply = false;
    };
    // Runs the sessions side by side (they must not depend on each other); the output of each
    // peer, which must end its conversation cleanly.
    std::vector<std::string> AskTogether(const std::vector<Session>& sessions) {
        std::vector<std::unique_ptr<ChildProcess>> peers;
        for (const Session& session : sessions) {
            std::vector<std::string> argv = {
                UPD_PEER_BIN, "ask",  "--certs",   Home() + "/certs/clients/" + session.client,
                "--port",     m_port, "--timeout", PeerTimeout()};
            if (session.noReply)
                argv.push_back("--no-reply");
            argv.insert(argv.end(), session.words.begin(), session.words.end());
            peers.push_back(std::make_unique<ChildProcess>(argv));
        }
        std::vector<std::string> outputs;
        for (const auto& peer : peers) {
            const int exitCode = peer->Wait();
            outputs.push_back(peer->Output());
            // A reply that refuses its question (a non-zero error code) fails the peer, after
            // the conversation ended, with the host's reason on the last line.
            const bool refused = outputs.back().find("\nask: refused: ") != std::string::npos;
            EXPECT_EQ(exitCode, refused ? 1 : 0) << outputs.back() << m_server->Output();
            EXPECT_EQ(refused, HasRefusal(outputs.back())) << outputs.back();
            EXPECT_NE(outputs.back().find("ask: conversation ended"), std::string::npos)
                << outputs.back();
        }
        return outputs;
    }
    // Whether a reply printed in `output` carries an error code other than 0.
    static bool HasRefusal(const std::string& output) {
        for (std::size_t at = output.find("errorCode="); at != std::string::npos;
             at = output.find("errorCode=", at + 1))
            if (output.compare(at + 10, 2, "0\n") != 0)
                return true;
        return false;
    }
    std::string Ask(const std::string& client, const std::vector<std::string>& words,
                    bool noReply = false) {
        return AskTogether({{client, words, noReply}}).front();
    }

    std::string Home() const { return m_served->home(); }
    std::string Sql(const std::string& query) {
        const auto r =
            RunCommand({"sqlite3", (fs::path(Home()) / "updatepatches.db").string(), query});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return Trimmed(r.output);
    }
    std::string ClientId(const std::string& name) {
        return Sql("SELECT id FROM APP_Client WHERE name = '" + name + "'");
    }
    void Property(const std::string& client, const std::string& name, const std::string& value) {
        Sql("INSERT INTO APP_ClientProp (clientId, attrName, attrVal, modified) VALUES (" +
            ClientId(client) + ", '" + name + "', '" + value + "', 0)");
    }
    std::string Logs() const { return m_served->Logs(); }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ServedHome> m_served;
    ChildProcess* m_server = nullptr;
    std::string m_port;
};

// The reply lines of one question: from its "ask: reply" line up to the next "ask:" line.
std::vector<std::string> Replies(const std::string& output) {
    std::vector<std::string> replies;
    size_t at = output.find("ask: reply ");
    while (at != std::string::npos) {
        const size_t next = output.find("ask: ", at + 1);
        replies.push_back(
            output.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = output.find("ask: reply ", at + 1);
    }
    return replies;
}

TEST_F(QuestionsSession, ReleasesUpgradeAndTheCentralServicePack) {
    const std::string old14 = ClientId("old14");
    std::string out =
        Ask("alpha", {"ReleasesSupportedReq", "+", "HVPatchInfoReq", "+", "UpgradeCheckReq",
                      "clientName=alpha", "+", "UpgradeCheckReq", "clientId=" + old14, "+",
                      "UpgradeCheckReq", "clientName=ghost", "+", "UpgradeCheckReq"});
    auto replies = Replies(out);
    ASSERT_EQ(replies.size(), 6u) << out;
    // Three releases, newest first.
    EXPECT_TRUE(Has(replies[0], "releases.count=3")) << replies[0];
    EXPECT_TRUE(Has(replies[0], "releases[0].releaseName=11.0.0\n  releases[0].releaseInfoId=16"))
        << replies[0];
    EXPECT_TRUE(Has(replies[0], "releases[2].releaseName=9.0.0\n  releases[2].releaseInfoId=14"))
        << replies[0];
    // The central server has no installed version yet.
    EXPECT_TRUE(Has(replies[1],
                    "errorCode=1\n  errorText=Failed to get the Feature Release "
                    "level for HV"))
        << replies[1];
    EXPECT_TRUE(Has(replies[2], "upgradeNeeded=0 (no upgrade needed)\n  errorCode=0"))
        << replies[2];
    EXPECT_TRUE(Has(replies[3], "upgradeNeeded=1 (an upgrade is needed)\n  errorCode=0"))
        << replies[3];
    // An unknown client is told so rather than told to upgrade.
    EXPECT_TRUE(Has(replies[4], "errorCode=1\n  errorText=Client [ghost] not found."))
        << replies[4];
    EXPECT_TRUE(
        Has(replies[5], "errorCode=1\n  errorText=ClientId and clientName both are not set."))
        << replies[5];

    // The central server reports its own level like any client, with its certificate, once its
    // package is recorded.
    const auto recorded = RunCommand({UPD_HOST_BIN, "client", "add", CentralName(),
                                      "--add-packages", "--packages", "702", "--home", Home()});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    const std::string report = (m_dir->path() / "central.report").string();
    WriteFile(report, "package 702 ServicePack:24a\n");
    const auto reported =
        RunCommand({UPD_PEER_BIN, "report", "--certs", Home() + "/certs/clients/" + CentralName(),
                    "--port", m_port, "--timeout", PeerTimeout(), report});
    ASSERT_EQ(reported.exitCode, 0) << reported.output;
    out = Ask("old14", {"0x1717C038"});
    replies = Replies(out);
    ASSERT_EQ(replies.size(), 1u) << out;
    EXPECT_TRUE(Has(replies[0], "hvSPNumber=24\n  hvMinorVersion=1\n  hvSPText=24a\n  errorCode=0"))
        << replies[0];
}

TEST_F(QuestionsSession, BaselineAndServingCache) {
    // old15 and old15b (release 15) wait for an OS upgrade; cache16 (release 16, the central
    // server's) serves old15 and cache15 (release 15) serves old15b.
    const std::string old15 = ClientId("old15");
    const std::string cache16 = ClientId("cache16");
    Sql("INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
        "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (9, " +
        cache16 + ", 1, '/c16', 1, 0, 1, 0, 0, ''), (10, " + ClientId("cache15") +
        ", 1, '/c15', 1, 0, 1, 0, 0, '')");
    Property("old15", "UpdateCacheAgentId", "9");
    Property("old15b", "UpdateCacheAgentId", "10");
    Sql("INSERT INTO TM_OSCUpgradeSchedule (clientId, taskId, isEnabled) VALUES (" + old15 +
        ", 1, 1), (" + ClientId("old15b") + ", 2, 1)");

    // What upd-host status computes for the clients, asked meanwhile.
    ChildProcess status({UPD_HOST_BIN, "status", "--home", Home()});
    const std::string out = Ask("alpha", {"BaseLineReq", "clientName=alpha",  "+",
                                          "BaseLineReq", "clientId=" + old15, "+",
                                          "BaseLineReq", "clientId=0",        "clientName=old15b",
                                          "+",           "BaseLineReq",       "clientName=ghost",
                                          "+",           "BaseLineReq",       "+",
                                          "UAInfoReq",   "clientName=old15",  "+",
                                          "UAInfoReq",   "clientName=alpha",  "+",
                                          "UAInfoReq",   "clientId=0",        "+",
                                          "UAInfoReq",   "clientName=ghost"});
    const auto replies = Replies(out);
    ASSERT_EQ(replies.size(), 9u) << out;
    // alpha is on the central server's release: the computed status, as upd-host status shows it
    // (no packages: not applicable).
    EXPECT_TRUE(Has(replies[0], "status=8 (NOT_APLICABLE)\n  errorCode=0")) << replies[0];
    EXPECT_EQ(status.Wait(), 0) << status.Output();
    EXPECT_TRUE(Has(status.Output(), "NOT_APLICABLE")) << status.Output();
    // Behind a cache of the central server's release the client may upgrade; behind one of its
    // own release it is held at the baseline until that cache has been upgraded.
    EXPECT_TRUE(Has(replies[1], "status=2 (BELOW_BASELINE)\n  errorCode=0")) << replies[1];
    EXPECT_TRUE(Has(replies[2], "status=1 (MATCH_BASELINE)\n  errorCode=0")) << replies[2];
    EXPECT_TRUE(Has(Logs(), "should be upgraded prior to client[id=" + ClientId("old15b") + "]"));
    // An unknown client is not answered as client 0.
    EXPECT_TRUE(Has(replies[3], "errorCode=1\n  errorText=Client [ghost] not found."))
        << replies[3];
    EXPECT_TRUE(
        Has(replies[4], "errorCode=1\n  errorText=ClientId and clientName both are not set."))
        << replies[4];
    EXPECT_TRUE(Has(replies[5],
                    "uaId=9\n  uaClientId=" + cache16 + "\n  uaClientName=cache16\n  errorCode=0"))
        << replies[5];
    // The central cache serves alpha, and client 0 when asked for by id 0.
    for (int i : {6, 7})
        EXPECT_TRUE(Has(replies[i], "uaId=0\n  uaClientId=2\n  uaClientName=" +
                                        Sql("SELECT name FROM APP_Client WHERE id = 2") +
                                        "\n  errorCode=0"))
            << replies[i];
    EXPECT_TRUE(Has(replies[8], "errorCode=1\n  errorText=Client [ghost] not found."))
        << replies[8];
}

TEST_F(QuestionsSession, ClientVerification) {
    // cache1 is the remote cache (agent 9) that serves alpha and old14; proxy1 is a proxy.
    Sql("INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
        "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (9, " +
        ClientId("cache1") + ", 1, '/cache1', 1, 0, 1, 0, 0, '')");
    Property("alpha", "UpdateCacheAgentId", "9");
    Property("old14", "UpdateCacheAgentId", "9");
    Property("alpha", "Install Directory", "/opt/alpha");
    Property("proxy1", "IsVUZProxy", "1");

    // The asking machine is the session's client: old14 has no installation folder on record.
    const auto outputs = AskTogether(
        {{"alpha",
          {"ClientVerifyReq", "clientName=cache1", "+", "ClientVerifyReq", "+", "ClientVerifyReq",
           "clientName="}},
         {"old14", {"ClientVerifyReq", "clientName=cache1"}},
         {"beta",
          {"ClientVerifyReq", "clientName=cache1", "+", "ClientVerifyReq", "clientName=proxy1"}}});
    auto replies = Replies(outputs[0]);
    ASSERT_EQ(replies.size(), 3u) << outputs[0];
    EXPECT_TRUE(Has(replies[0], "folder=/opt/alpha\n  errorCode=0")) << replies[0];
    EXPECT_TRUE(Has(replies[1], "errorCode=-1\n  errorText=Invalid incoming request"))
        << replies[1];
    EXPECT_TRUE(Has(replies[2], "errorCode=-1\n  errorText=Invalid incoming request"))
        << replies[2];

    EXPECT_TRUE(Has(outputs[1],
                    "errorCode=-4\n  errorText=Cannot get installation directory for client "
                    "[old14]"))
        << outputs[1];

    replies = Replies(outputs[2]);
    ASSERT_EQ(replies.size(), 2u) << outputs[2];
    EXPECT_TRUE(Has(replies[0],
                    "errorCode=-4\n  errorText=Source client [cache1] is not a valid "
                    "Remote Cache"))
        << replies[0];
    EXPECT_TRUE(Has(replies[1], "folder=" + Home())) << replies[1];
    EXPECT_TRUE(Has(replies[1], "errorCode=0")) << replies[1];
}

TEST_F(QuestionsSession, ServicesRestartResults) {
    Ask("alpha",
        {"RestartServicesStatus", "browserId=41", "restartedClientName=alpha", "errorCode=5", "+",
         "RestartServicesStatus", "browserId=42", "restartedClientName=alpha", "+",
         "RestartServicesStatus", "browserId=0", "restartedClientName=alpha", "errorCode=5", "+",
         "RestartServicesStatus", "browserId=43", "restartedClientName=vm"},
        true);
    // One event each for the failed and the succeeded restart, none for browser 0 and none for a
    // result that names another client than the session's.
    EXPECT_EQ(Sql("SELECT printf('%x', messageId), arguments FROM UpdEvents ORDER BY id"),
              "4400011a|[alpha]\n44000119|[alpha]");
    const std::string logs = Logs();
    EXPECT_TRUE(Has(logs,
                    "Failed to restart services on client [alpha] with unknown error.Check "
                    "UpdateInfo.log on client for more details"));
    EXPECT_TRUE(Has(logs, "event [0x4400011a] to browser [41] for client [alpha]")) << logs;
    EXPECT_TRUE(Has(logs, "event [0x44000119] to browser [42] for client [alpha]")) << logs;
    EXPECT_TRUE(Has(logs, "GUI browser ID not set"));
    EXPECT_FALSE(Has(logs, "browser [43]"));
}

TEST_F(QuestionsSession, JobStatusFromRelease15AndRelease14Clients) {
    const std::string alpha = ClientId("alpha");
    const std::string old14 = ClientId("old14");
    // A release-14 client gets no reply; it may name itself by its host name. The host name is a
    // value of the lookup, never part of its SQL: a name that would widen it finds nothing.
    // A peer whose release cannot be read (no registered client) is not answered either; the
    // first release that is answered is 15.
    const auto outputs = AskTogether(
        {{"old15", {"ClientJobStatus", "statusJobId=82", "clientName=old15", "jmJobStatus=5"}},
         {"stranger",
          {"ClientJobStatus", "statusJobId=81", "clientName=stranger", "jmJobStatus=5"},
          true},
         {"old14",
          {"ClientJobStatus", "statusJobId=75", "clientName=old14.example", "jmJobStatus=7", "+",
           "ClientJobStatus", "statusJobId=76", "clientName=alpha", "jmJobStatus=7", "+",
           "ClientJobStatus", "statusJobId=78", "clientName=nobody' OR releaseId<=14 OR 'a'='b",
           "jmJobStatus=7"},
          true},
         {"alpha",
          {"ClientJobStatus", "statusJobId=71", "clientId=" + alpha, "jmJobStatus=5",
           // Another client's status, or one of a client that cannot be told, is refused
           // and recorded nowhere (not under client 0 either).
           "+", "ClientJobStatus", "statusJobId=72", "clientId=" + old14, "jmJobStatus=5", "+",
           "ClientJobStatus", "statusJobId=72", "clientName=old14", "jmJobStatus=5", "+",
           "ClientJobStatus", "statusJobId=72", "clientName=ghost", "jmJobStatus=5",
           // Job 0 records nothing, but the failed install is still raised.
           "+", "ClientJobStatus", "statusJobId=0", "clientName=alpha", "statusJobType=3",
           "statusErrorText=disk full",
           // Additional packages installed by alpha (release 16), and one of them removed.
           "+", "ClientJobStatus", "statusJobId=73", "clientName=alpha", "statusJobType=3",
           "jmJobStatus=6", "additionalPackage=1", "simPackageId=1301", "+", "ClientJobStatus",
           "statusJobId=74", "clientName=alpha", "statusJobType=3", "jmJobStatus=6",
           "additionalPackage=1", "simPackageId=1302", "+", "ClientJobStatus", "statusJobId=77",
           "clientName=alpha", "statusJobType=4", "jmJobStatus=6", "additionalPackage=1",
           "simPackageId=1302",
           // An event message id selects the job status; a status that maps to no event after
           // it is recorded with none, not with the event of the message before.
           "+", "ClientJobStatus", "statusJobId=79", "clientName=alpha", "jmJobStatus=5",
           "eventMsgId=" + std::to_string(0x44000009), "+", "ClientJobStatus", "statusJobId=80",
           "clientName=alpha", "jmJobStatus=600"}}});
    auto replies = Replies(outputs[0]);
    ASSERT_EQ(replies.size(), 1u) << outputs[0];
    EXPECT_TRUE(Has(replies[0], "errorCode=0")) << replies[0];
    EXPECT_EQ(Sql("SELECT clientId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = 82"),
              ClientId("old15") + "|5");
    replies = Replies(outputs[3]);
    ASSERT_EQ(replies.size(), 10u) << outputs[3];
    for (int i : {0, 5, 6, 7, 8, 9}) EXPECT_TRUE(Has(replies[i], "errorCode=0")) << replies[i];
    for (int i : {1, 2, 3})
        EXPECT_TRUE(Has(replies[i],
                        "errorCode=1\n  errorStr=The job status does not name the "
                        "client of this session; nothing was recorded"))
            << replies[i];
    EXPECT_TRUE(Has(replies[4],
                    "errorCode=1\n  errorStr=Couldn't update the job status with the "
                    "given inputs"))
        << replies[4];
    EXPECT_EQ(Sql("SELECT jobId, clientId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId IN "
                  "(0, 71, 72, 73, 74, 77) ORDER BY jobId"),
              "71|" + alpha + "|5\n73|" + alpha + "|6\n74|" + alpha + "|6\n77|" + alpha + "|6");
    EXPECT_EQ(Sql("SELECT jobId, jobStatus, printf('%x', messageId) FROM JMZulmarinUpdateStatus "
                  "WHERE jobId IN (79, 80) ORDER BY jobId"),
              "79|9|44000009\n80|600|0");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM JMZulmarinUpdateStatus WHERE clientId = 0"), "0");
    EXPECT_EQ(Sql("SELECT simPackageID, ReleaseId FROM SimInstalledPackages WHERE ClientId = " +
                  alpha + " AND simPackageID IN (1301, 1302)"),
              "1301|16");
    EXPECT_EQ(Sql("SELECT printf('%x', messageId), jobId, arguments FROM UpdEvents"),
              "44000052|0|[alpha]");

    EXPECT_EQ(Sql("SELECT jobId, clientId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId IN "
                  "(75, 76, 78, 81)"),
              "75|" + old14 + "|7");
    EXPECT_TRUE(Has(Logs(), " ClientId " + old14 + ", releaseId 14"));
}

// The download results of clients that no job handed to the content delivery network: another
// client may not report a cache's result, a result must name its cache, and a client that holds no
// remote cache (cache1 is registered with upd-host client add alone) is refused for its own result,
// with and without a job. Nothing of them is recorded: no content rows, no appliance rows, no
// report kept, and every write lock stays. (The results of a cache handed over by a baseline are
// recorded: tests/e2e/ContentDeliverySyncupTest.cpp.)
TEST_F(QuestionsSession, ContentDeliveryResultsOfAClientNoJobHandedOverAreRefused) {
    const std::string cache = ClientId("cache1");
    const fs::path root = fs::path(Home()) / "Deployment" / "SwCacheLocks" / "cache1";
    const fs::path arrived = root / "SP24a_100_R7" / "WinX64" / "WriteLocks";
    const fs::path appliance = root / "SP-1_0_R0" / "WriteLocks";
    for (const auto& folder : {arrived, appliance}) fs::create_directories(folder);
    WriteFile(arrived / "P999999999_J0.lock", "cache1");
    WriteFile(appliance / "P999999997_J0.lock", "cache1");

    // SP24a (transaction 100, revision 7) of release 16: WinX64 arrived; one appliance system
    // arrived.
    auto result = [&](const std::string& name, const std::string& job) {
        const std::string file = (m_dir->path() / name).string();
        WriteFile(file, "<AkamaiDownloadResp uaClientId=\"" + cache + "\"" + job +
                            "><releaseSides><AkamaiReleaseSides><spVersion><SPVersion "
                            "spNumber=\"24\" spMinor=\"1\" revisionId=\"7\" transactionId=\"100\" "
                            "RelId=\"16\"/></spVersion><osConfigs><OSConfig osId=\"3\" "
                            "failed=\"0\"/></osConfigs></AkamaiReleaseSides></releaseSides>"
                            "<succeededApplianceOSes><QDApplianceOSInfoList><osInfoList>"
                            "<QDApplianceOSInfo name=\"SUSE\" type=\"1\"/></osInfoList>"
                            "</QDApplianceOSInfoList></succeededApplianceOSes>"
                            "</AkamaiDownloadResp>");
        return file;
    };
    const std::string withJob = result("job.xml", " jobId=\"41\" resultCode=\"0\"");
    const std::string withoutJob = result("nojob.xml", "");

    std::string out = Ask("alpha", {"@" + withJob, "+", "AkamaiDownloadResp"});
    auto replies = Replies(out);
    ASSERT_EQ(replies.size(), 2u) << out;
    EXPECT_TRUE(Has(replies[0],
                    "errorCode=1\n  errorStr=The download result does not name the "
                    "client of this session; nothing was recorded"))
        << replies[0];
    EXPECT_TRUE(Has(replies[1],
                    "errorCode=1\n  errorStr=ClientId is empty, Failed to update UA "
                    "Side Status"))
        << replies[1];
    out = Ask("cache1", {"@" + withJob, "+", "@" + withoutJob});
    replies = Replies(out);
    ASSERT_EQ(replies.size(), 2u) << out;
    EXPECT_TRUE(Has(replies[0], "errorCode=1\n  errorStr=Client [" + cache +
                                    "] [cache1] holds no remote cache; its download result was "
                                    "not recorded"))
        << replies[0];
    EXPECT_TRUE(Has(replies[1], "errorCode=1\n  errorStr=Client [" + cache +
                                    "] [cache1] holds no remote cache; its download result was "
                                    "not recorded"))
        << replies[1];
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PatchMultiCache"), "0");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM patchApplianceOS"), "0");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM UpdDownloadReports"), "0");
    EXPECT_TRUE(fs::exists(arrived / "P999999999_J0.lock"));
    EXPECT_TRUE(fs::exists(appliance / "P999999997_J0.lock"));

    // No report was kept, so the central server reads none; a status request without a job, or
    // with another operation, is refused.
    out = Ask(CentralName(),
              {"AkamaiDownloadReq", "jobId=41", "operation=3", "+", "AkamaiDownloadReq",
               "operation=3", "+", "AkamaiDownloadReq", "jobId=42", "operation=7"});
    replies = Replies(out);
    ASSERT_EQ(replies.size(), 3u) << out;
    EXPECT_FALSE(Has(replies[0], "downloadStatus")) << replies[0];
    EXPECT_TRUE(Has(replies[1], "errorCode=1\n  errorStr=The download status request names no job"))
        << replies[1];
    EXPECT_TRUE(Has(replies[2], "errorStr=Unknown download status operation [7]")) << replies[2];
}

}  // namespace
