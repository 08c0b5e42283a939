// The cache sync request of a remote cache against upd-peer serve as the remote cache, on both
// engines: the request's fields (decoded from the XML the peer received), the remote cache folder
// brought in step (checked with diff -r), the PatchMultiCache rows written (checked with the
// engine's own client), refused and failed exchanges, and the releases a request carries.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>

#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/clients/QDClient.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/agents/CacheRequestFixture.h"
#include "tests/support/TempDir.h"

namespace agenttest {
namespace {

using testsupport::RunCommand;
using UpdatePatches::CacheSyncRsp;

// Adds one query to the shared fixture. The tests go through an agent's SendCacheRequest and then
// compare three things: the reply, the log and the stored rows.
class CacheSyncRequestTest : public CacheRequestTest {
  protected:
    // Each row comes back as "release|OS" with a newline, in a fixed order, so tests can compare
    // the whole text with a literal such as "16|3\n16|16\n". A client without rows gives the empty
    // string.
    std::string MultiCacheRows() {
        return CliQuery(
            "SELECT ReleaseId, OSId FROM PatchMultiCache WHERE ClientId = 6 ORDER BY ReleaseId, "
            "OSId");
    }
};
UPD_DB_ENGINES(CacheSyncRequestTest);

TEST_P(CacheSyncRequestTest, SyncBringsTheRemoteCacheInStepAndRecordsWhatItHolds) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    // Counted before the sync, because the sync removes the very differences being counted. The
    // two numbers are compared with the reply's sent and deleted counts further down.
    const auto [toSend, toDelete] = Differences(kMediaScope);
    ASSERT_GT(toSend + toDelete, 0) << "the mutated remote cache should differ";
    auto agent = Agent();
    // Two entries for the same release with different OS ids. The request should fold them into
    // one FilesForRel element holding two FilesForOS elements, while PatchMultiCache gets one row
    // for each pair.
    agent->setUAContent(Content(16, 3, 1));
    agent->setUAContent(Content(16, 16, 1));
    auto item = Item(SideServicePackOS);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    // The item holds its cache property as const, and SendCacheRequest takes a pointer it could
    // write through, so a local copy is passed.
    CacheProp prop = *item->hvCacheProp;
    ASSERT_TRUE(agent->SendCacheRequest(CacheOp_SyncCacheNew, &prop, agent.get(), &remote, &reply,
                                        item.get()))
        << LogText();

    // What the peer received.
    const auto asked = AskRequest(
        {"root.get('opCode'), root.get('jobId'), root.get('newDownload'), root.get('callerType'), "
         "root.get('requestText'), root.get('additionalMedia')",
         "' '.join(root.find('remClientInfo')[0].get(k) or '-' for k in ('clientId', "
         "'releaseId', 'cachePath'))",
         "' '.join(root.find('remoteCacheInfo')[0].get(k) or '-' for k in ('hvClientName', "
         "'hvHostName', 'hvCachePath', 'rcClientName', 'rcHostName', 'rcCachePath'))",
         "[(e.get('relId'), e.get('spFolderName'), e.get('hvSPLevel'), sorted(o.get('osId') for "
         "o in e.iter('FilesForOS'))) for e in root.iter('FilesForRel')]"});
    EXPECT_EQ(asked[0], "6 77 1 1 sync-up of cache6 0");
    EXPECT_EQ(asked[1], "6 16 " + Remote());
    EXPECT_EQ(asked[2],
              "peer-01 127.0.0.1 " + Central() + " cache6 cache6.example.com " + Remote());
    // The ids are sorted as text here, so '16' comes before '3'. The database rows checked below
    // are in numeric order, 3 before 16.
    EXPECT_EQ(asked[3], "[('16', 'SP9_9465_R1', '1', ['16', '3'])]");

    // The remote cache now holds what the central one does, and said how much it changed.
    EXPECT_EQ(
        RunCommand({"diff", "-r", Central() + "/" + kMediaScope, Remote() + "/" + kMediaScope})
            .exitCode,
        0);
    // The fallback passed to GetIntOr differs from the expected value in each check, so a field
    // absent from the reply fails the test instead of passing as a match.
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kErrorCode, -1), 0);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesSent, -1), toSend);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesDeleted, -1), toDelete);
    EXPECT_TRUE(
        m_log.Contains("Sending cache operation [SyncCacheNew] with operation code [6] "
                       "request for client [cache6]"));
    EXPECT_TRUE(m_log.Contains("Cache operation successful for client [cache6] File Type [1]"));
    EXPECT_EQ(agent->GetUAProp().packageStatus, 1);
    // After a completed exchange the agent no longer holds its update server. A refused sync ends
    // the same way; only an exchange that fails leaves the server in place, as
    // FailedExchangeKeepsTheUpdateServerUntilTheNextRequest checks.
    EXPECT_EQ(agent->GetServer(), nullptr);
    EXPECT_EQ(MultiCacheRows(), "16|3\n16|16\n");
}

TEST_P(CacheSyncRequestTest, RequestCarriesTheCountedReleasesAndTheAdditionalMediaRule) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    // A Unix binary set: the remote additional-media path is written with slashes.
    Exec("INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (6, 'BinarySetID', '7')");
    QDClient remote(kCacheClient);
    // Release 14 never; release 15 (the cache is at 16) only with the older-release switch; kind
    // 0 and kind 2 without packages never; kind 2 with packages is sent.
    auto agent = Agent();
    // The arguments are release, OS, kind and, for some entries, packages. With the switch off
    // only (16, 3, 2, "702") passes, giving [('16', ['3'])]. With it on, (15, 3, 1) joins it,
    // giving releases 15 and 16.
    for (const auto& entry : {Content(14, 3, 1), Content(15, 3, 1), Content(16, 3, 2, "702"),
                              Content(16, 16, 2, ""), Content(16, 1, 0)})
        agent->setUAContent(entry);
    auto item = Item(SideServicePackOS);
    CacheSyncRsp reply;
    // The return value is not checked, since this test is about what the request says, read from
    // the peer's side at the end. The item starts with job id 77, and each later request gets its
    // own id so that R[77], R[78] and R[79] can be told apart.
    agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote, &reply,
                            item.get());
    // The switch is state of the agent and stays on for the third request as well. That request
    // still lists no releases, because its side is additional media.
    agent->setEnableSyncupOfOlderRelUpdates(true);
    item->jobId = 78;
    CacheSyncRsp older;
    agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote, &older,
                            item.get());
    // An additional-media side of a cache that syncs on its own (row 2 does): the switch shows
    // in field 10, the paths stay out. A service-pack side always carries them.
    auto additional = Item(SideAdditionalMedia, true);
    additional->jobId = 79;
    CacheSyncRsp third;
    // The property belongs to the item, which holds it as const, hence the cast to fit the
    // parameter type.
    agent->SendCacheRequest(CacheOp_SyncCacheNew,
                            const_cast<CacheProp*>(additional->hvCacheProp.get()), agent.get(),
                            &remote, &third, additional.get());

    const std::string releases =
        "[(e.get('relId'), sorted(o.get('osId') for o in e.iter('FilesForOS'))) for e in "
        "R[%d].iter('FilesForRel')]";
    const std::string paths =
        "R[%d].get('additionalMedia'), "
        "R[%d].find('remoteCacheInfo')[0].get('rcAdditionalMediaPath'), "
        "R[%d].find('remClientInfo')[0].get('binarySetId')";
    // Fills every "%d" in a template with the job id; the paths template has three of them. The
    // search starts from the beginning each time and ends because a number never contains "%d".
    // The text is taken by value, so the templates can be used again for another job.
    auto of = [](std::string text, int job) {
        for (std::size_t at; (at = text.find("%d")) != std::string::npos;)
            text.replace(at, 2, std::to_string(job));
        return text;
    };
    // "None" is how Python prints an absent attribute. "1 None 7" therefore means that the switch
    // is set, no remote additional-media path was sent, and the binary set id was still carried.
    EXPECT_EQ(
        AskRequest(
            {of(releases, 77), of(paths, 77), of(releases, 78), of(releases, 79), of(paths, 79)}),
        (std::vector<std::string>{"[('16', ['3'])]", "0 " + Remote() + "/QDAdditionalSyncMedia 7",
                                  "[('15', ['3']), ('16', ['3'])]", "[]", "1 None 7"}));
}

TEST_P(CacheSyncRequestTest, RefusedSyncIsLoggedAndRecordsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    // The stored row is for OS 22, which the agent's content for release 16 and OS 3 would not
    // produce. If a refused sync replaced or added rows, the comparison with the earlier text
    // would show it.
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
        "IsSPValid, SPVersionId) VALUES (6, 16, 22, 'SP8', '', 1, 0)");
    const std::string before = MultiCacheRows();
    auto agent = Agent();
    agent->setUAContent(Content(16, 3, 1));
    auto item = Item(SideServicePackOS);
    // The item's property is const, so the bad path goes into a copy that then replaces it. The
    // item and the pointer passed to SendCacheRequest then refer to the same object and agree on
    // the path.
    auto prop = std::make_shared<CacheProp>(*item->hvCacheProp);
    prop->m_cachePath = Central() + "/no-such-folder";
    item->hvCacheProp = prop;
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    // The exchange itself works here: the peer answers, and the refusal arrives as error code 1 in
    // the reply. SendCacheRequest turns that into false, and the agent lets go of its server as it
    // does after a success.
    EXPECT_FALSE(agent->SendCacheRequest(CacheOp_SyncCacheNew, prop.get(), agent.get(), &remote,
                                         &reply, item.get()));
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0), 1);
    EXPECT_TRUE(
        m_log.Contains("Error occurred during cache operation for client [cache6]. Error "
                       "code: [1]. Error: [Sync refused: the central cache ["))
        << LogText();
    EXPECT_EQ(MultiCacheRows(), before);
    EXPECT_EQ(agent->GetUAProp().packageStatus, 1);  // the fixture's value, untouched
    EXPECT_EQ(agent->GetServer(), nullptr);
    // Nothing of the remote cache changed.
    EXPECT_NE(
        RunCommand({"diff", "-rq", Central() + "/" + kMediaScope, Remote() + "/" + kMediaScope})
            .exitCode,
        0);
}

TEST_P(CacheSyncRequestTest, FailedExchangeKeepsTheUpdateServerUntilTheNextRequest) {
    // Nobody listens on the central server's port.
    PointCentralAt(1);
    auto agent = Agent();
    agent->setUAContent(Content(16, 3, 1));
    auto item = Item(SideServicePackOS);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_FALSE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote,
                                         &reply, item.get()));
    EXPECT_TRUE(m_log.Contains("Cache operation failed for client [cache6]")) << LogText();
    // The pointer is only tested against null. It is not used after the next call, which may put
    // another server in its place.
    const CQDPatchesUpdateDBServer* kept = agent->GetServer();
    EXPECT_NE(kept, nullptr);
    UpdatePatches::CacheOpReq request;
    // Builds the next request without sending it. The agent must still be able to do this after a
    // failed exchange, and must hold a server afterwards.
    EXPECT_TRUE(agent->SetCacheRequest(item.get(), request));
    EXPECT_NE(agent->GetServer(), nullptr);
    EXPECT_EQ(MultiCacheRows(), "");
}

TEST_P(CacheSyncRequestTest, ApplianceSideWithoutAppliancesSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    auto agent = Agent();
    auto item = Item(SideApplianceMedia);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    // The item's applianceOSList is empty, so there is nothing to ask for. That counts as success,
    // not failure, which is why the message count is needed to prove that nothing went out.
    EXPECT_TRUE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote, &reply,
                                        item.get()));
    EXPECT_TRUE(m_log.Contains("Remote software cache [cache6] does not have appliance client"));
    EXPECT_EQ(MessagesReceived(), 0);
    EXPECT_EQ(CliQuery("SELECT COUNT(*) FROM PatchApplianceOS WHERE ClientId = 6"), "0\n");
}

TEST_P(CacheSyncRequestTest, ApplianceSideHoldsWhatTheCentralCacheListsForItsAppliances) {
    // Both caches hold the whole appliance folder; the remote cache lacks one package, holds an
    // old copy of another and one the central cache does not have. The central cache keeps a
    // mini configuration for this remote cache's Unix repository.
    for (const std::string& root : {Central(), Remote()}) {
        // Sample returns the command line that builds a sample folder, and the kind is swapped in
        // before it runs. Both roots are built the same way, so the only differences are the ones
        // made by hand below.
        auto args = Sample(root, false);
        args[4] = "appliance";  // the kind
        ASSERT_EQ(RunCommand(args).exitCode, 0);
    }
    const fs::path central = fs::path(Central()) / "QDAppliance";
    const fs::path appliance = fs::path(Remote()) / "QDAppliance";
    // The Unix OS folder name is taken from the sample instead of being fixed here, and is then
    // used in the mini configuration, the expected file names and the item's OS list. The
    // assertion stops the test if the sample has no such folder.
    std::string unixOS;
    for (const auto& entry : fs::directory_iterator(central / "Unix"))
        if (entry.is_directory())
            unixOS = entry.path().filename().string();
    ASSERT_FALSE(unixOS.empty());
    // The XML below lists only Base.rpm, yet Unix/repoA.tar is expected in the remote cache too.
    // The text that ties the archive to this configuration is "repoA" in the file name, so the two
    // names must be changed together.
    const std::string mini = "QDApplianceMiniConfig_cache6_-_repoA.xml";
    testsupport::WriteFile(
        central / mini, "<UnixQDApplianceOSPatches><unixOSList><QDApplianceUnixOSInfo osName=\"" +
                            unixOS + "\"><files><BinaryV11 path=\"Unix/" + unixOS +
                            "/Base.rpm\" checksum=\"1\"/></files></QDApplianceUnixOSInfo>"
                            "</unixOSList></UnixQDApplianceOSPatches>");
    testsupport::WriteFile(central / "Unix" / "repoA.tar", "repository A");
    // One case of each kind: a missing file that must be sent, a file with other content that must
    // be replaced, and an extra file that must be deleted.
    fs::remove(appliance / "Windows" / "Base.msi");
    testsupport::WriteFile(appliance / "Windows" / "FileSystem.msi", "old");
    testsupport::WriteFile(appliance / "Windows" / "Retired.msi", "gone");
    // Lists regular files only, as paths relative to the folder, so the result can be compared
    // directly with the hand-written set. Empty folders left behind would not be noticed.
    auto filesOf = [](const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.insert(entry.path().lexically_relative(folder).string());
        return files;
    };
    // Taken after the manual changes and before the sync, so it includes Retired.msi. The expected
    // number of deletions is worked out from it later.
    const std::set<std::string> before = filesOf(appliance);
    // What this remote cache's appliances (one Windows edition, one Unix OS) need.
    const std::set<std::string> wanted = {"QDApplianceConfig_Windows.xml",
                                          "Windows/Base.msi",
                                          "Windows/FileSystemCore.msi",
                                          "Windows/FileSystem.msi",
                                          "Windows/MediaAgent.msi",
                                          mini,
                                          "Unix/repoA.tar",
                                          "Unix/" + unixOS + "/Base.rpm"};
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    auto agent = Agent();
    auto item = Item(SideApplianceMedia);
    // The name and type pairs stand in for the appliances of this remote cache. The Unix entry
    // must carry the same name as the osName written into the mini configuration.
    for (const auto& [name, type] : {std::pair<std::string, int>{unixOS, 0},
                                     std::pair<std::string, int>{"Windows Server 2019", 2}}) {
        UpdatePatches::QDApplianceOSInfo os;
        os.SetString(UpdatePatches::QDApplianceOSInfo::kName, name);
        os.SetInt(UpdatePatches::QDApplianceOSInfo::kType, type);
        item->applianceOSList.AppendObject(UpdatePatches::QDApplianceOSInfoList::kOSInfoList, os);
    }
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_TRUE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote, &reply,
                                        item.get()))
        << LogText();
    EXPECT_EQ(filesOf(appliance), wanted);
    // Equal sets of names say nothing about content. The byte comparison is what proves that the
    // old FileSystem.msi was replaced.
    for (const std::string& name : wanted)
        EXPECT_EQ(
            RunCommand({"cmp", (central / name).string(), (appliance / name).string()}).exitCode, 0)
            << name;
    // Whatever the remote cache held before that is not wanted must have been deleted, so the
    // number follows the sample's content instead of being fixed.
    size_t deleted = 0;
    for (const std::string& name : before) deleted += wanted.count(name) == 0 ? 1 : 0;
    // The four files are Windows/Base.msi, which was missing, Windows/FileSystem.msi, which was
    // old, and the mini configuration and Unix/repoA.tar, which only the central cache had.
    // Base.rpm was already the same on both sides and is not sent.
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesSent, -1), 4);
    EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesDeleted, -1), static_cast<int64_t>(deleted));
    EXPECT_TRUE(m_log.Contains("Successfully set PatchApplianceOS entries UA [cache6]"));
    EXPECT_TRUE(QDUpdateAgent::IsApplianceOSValidForRC(kCacheClient, 0, unixOS));
    // An appliance sync is recorded in PatchApplianceOS, and leaves PatchMultiCache without rows
    // for this client.
    EXPECT_EQ(MultiCacheRows(), "");

    // The day after, nothing changes; a central cache that lists a file outside its appliance
    // folder is refused and changes nothing.
    CacheSyncRsp again;
    EXPECT_TRUE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote, &again,
                                        item.get()));
    // Zero is the expected count here, so the fallback of -1 is what separates "nothing sent" from
    // a reply that lacks the field.
    EXPECT_EQ(again.GetIntOr(CacheSyncRsp::kFilesSent, -1), 0);
    EXPECT_EQ(again.GetIntOr(CacheSyncRsp::kFilesDeleted, -1), 0);
    // Overwrites the same mini configuration, so the listed path is the only thing that differs
    // from the sync that just succeeded.
    testsupport::WriteFile(
        central / mini, "<UnixQDApplianceOSPatches><unixOSList><QDApplianceUnixOSInfo osName=\"" +
                            unixOS +
                            "\"><files><BinaryV11 path=\"../../etc/passwd\" checksum=\"1\"/>"
                            "</files></QDApplianceUnixOSInfo></unixOSList>"
                            "</UnixQDApplianceOSPatches>");
    CacheSyncRsp refused;
    EXPECT_FALSE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote,
                                         &refused, item.get()));
    EXPECT_EQ(refused.GetIntOr(CacheSyncRsp::kErrorCode, 0), 1);
    EXPECT_EQ(filesOf(appliance), wanted);
}

// The baseline from a reply's counts: any file to send or delete puts the cache below the
// baseline with invalid packages; none matches it.
TEST_P(CacheSyncRequestTest, BaselineFollowsTheReplysCountsAndIsWritten) {
    struct Case {
        int64_t send, remove;
        int baseline, packages;
    };
    // Baseline 1 with package status 1 means in step; baseline 2 with status 0 means below it.
    // Either count alone is enough: {3, 0} and {0, 2} both give 2 and 0, just as {7, 4} does.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{3, 0, 2, 0}, Case{0, 2, 2, 0}, Case{7, 4, 2, 0}}) {
        // A new agent for each case, so that a result left from the case before cannot pass for
        // this one.
        auto agent = Agent();
        CacheSyncRsp reply;
        reply.SetInt(CacheSyncRsp::kFilesSent, c.send);
        reply.SetInt(CacheSyncRsp::kFilesDeleted, c.remove);
        agent->SetBaselineFromSyncRsp(&reply);
        EXPECT_EQ(agent->GetUACurrentBaseline(), c.baseline) << c.send << "/" << c.remove;
        EXPECT_EQ(agent->GetUAProp().packageStatus, c.packages) << c.send << "/" << c.remove;
        // SetBaselineFromSyncRsp changes only the agent's own values. SetCacheStatus is the step
        // that writes the baseline to the InSyncWithHV column, so it has to come second.
        EXPECT_TRUE(agent->SetCacheStatus());
        EXPECT_EQ(CliQuery("SELECT InSyncWithHV FROM PatchUpdateAgentInfo WHERE id = 2"),
                  std::to_string(c.baseline) + "\n");
    }
    EXPECT_TRUE(
        m_log.Contains("There are non-zero files to sync (send [7], delete [4]) with "
                       "remote cache [cache6]. Cache status will be BELOW_BASELINE"));
    // A row that is gone cannot be written.
    auto agent = Agent();
    // With the row gone the update has nothing to change, and SetCacheStatus must report that as a
    // failure instead of returning true.
    Exec("DELETE FROM PatchUpdateAgentInfo WHERE id = 2");
    EXPECT_FALSE(agent->SetCacheStatus());
    EXPECT_TRUE(
        m_log.Contains("Failed to set [inSyncWithHV] flag for updateAgent [cache6] with ID [2]"));
}

// Without a reply nothing is known: the baseline and package status stay as they were, and
// without a list the stored PatchMultiCache rows stay too.
TEST_P(CacheSyncRequestTest, MissingReplyOrListChangesNothing) {
    Exec(
        "INSERT INTO PatchMultiCache (ClientId, ReleaseId, OSId, HighestSP, AddUpdates, "
        "IsSPValid, SPVersionId) VALUES (6, 16, 22, 'SP8', '', 1, 0)");
    auto agent = Agent();
    CacheSyncRsp below;
    // Three files to send move the agent to baseline 2 and package status 0, away from the status
    // of 1 it starts with. If the null reply that follows reset anything, the checks would see it.
    below.SetInt(CacheSyncRsp::kFilesSent, 3);
    agent->SetBaselineFromSyncRsp(&below);
    agent->SetBaselineFromSyncRsp(nullptr);
    EXPECT_EQ(agent->GetUACurrentBaseline(), 2);
    EXPECT_EQ(agent->GetUAProp().packageStatus, 0);
    EXPECT_TRUE(m_log.Contains("No reply given, the baseline of remote cache [cache6] is kept"));

    // A null list is different from an empty one: it means that nothing is known, so the call
    // returns false and the stored row for OS 22 must survive.
    EXPECT_FALSE(agent->SetCacheSpAndLooseUpdate(nullptr));
    EXPECT_TRUE(m_log.Contains("No list of releases given for remote cache [cache6]"));
    EXPECT_EQ(MultiCacheRows(), "16|22\n");
}

// The additional sync media path of a client comes from its own global parameter; without one
// the path stays as it was and 0 is returned. Both lines are logged either way.
TEST_P(CacheSyncRequestTest, AdditionalSyncMediaPathComesFromTheClientsParameter) {
    // A marker value that the lookup could not produce, to show that the output argument is left
    // alone when there is no parameter.
    std::string path = "unchanged";
    EXPECT_EQ(QDUpdateAgent::GetUAAdditonalSyncMediaPath("cache6", path), 0);
    EXPECT_EQ(path, "unchanged");
    EXPECT_TRUE(
        m_log.Contains("Getting additional sync media path for client [cache6] from VtGlobalParam "
                       "table using property [AdditionalSyncMediaPath@cache6]"));
    EXPECT_TRUE(m_log.Contains("Additonal sync media path for cleint [cache6] is [unchanged]"));

    Exec(
        "INSERT INTO VtGlobalParam (name, value) VALUES ('AdditionalSyncMediaPath@cache6', "
        "'/srv/extra')");
    EXPECT_EQ(QDUpdateAgent::GetUAAdditonalSyncMediaPath("cache6", path), 1);
    EXPECT_EQ(path, "/srv/extra");
    EXPECT_TRUE(m_log.Contains("Additonal sync media path for cleint [cache6] is [/srv/extra]"));
    // cache7 has no parameter of its own, so the path still holds the value found for cache6. A
    // caller has to go by the return value, because the path alone does not tell whether it was
    // found.
    EXPECT_EQ(QDUpdateAgent::GetUAAdditonalSyncMediaPath("cache7", path), 0);
    EXPECT_EQ(path, "/srv/extra");
}

// A link inside the remote cache is never followed to make folders outside it: here a folder of
// the synced OS's payload (WinX64) that is a link in the remote cache.
TEST_P(CacheSyncRequestTest, PeerMakesNoFolderThroughALinkInTheCache) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    const fs::path outside = Work() / "outside";
    fs::create_directories(outside);
    const fs::path payload = fs::path(kMediaScope) / "Windows" / "BinaryPayload";
    // In the remote cache "linked" points outside, while the central cache has a real folder of
    // that name with deep/f in it. Bringing f over would need "linked/deep" on the remote side,
    // and following the link would create it as outside/deep.
    fs::create_symlink(outside, fs::path(Remote()) / payload / "linked");
    fs::create_directories(fs::path(Central()) / payload / "linked" / "deep");
    testsupport::WriteFile(fs::path(Central()) / payload / "linked" / "deep" / "f", "x");
    auto agent = Agent();
    agent->setUAContent(Content(16, 3, 1));
    auto item = Item(SideServicePackOS);
    QDClient remote(kCacheClient);
    CacheSyncRsp reply;
    EXPECT_FALSE(agent->SendCacheRequest(CacheOp_SyncCacheNew, nullptr, agent.get(), &remote,
                                         &reply, item.get()));
    // The text is checked as well as the false result, so that a sync failing for some other
    // reason does not pass this test.
    EXPECT_NE(reply.GetStringOr(CacheSyncRsp::kErrorStr).find("cannot make the folder"),
              std::string::npos)
        << reply.GetStringOr(CacheSyncRsp::kErrorStr);
    EXPECT_TRUE(fs::is_empty(outside));
}

// The remote cache refuses a sync request it cannot carry out safely, in the reply's error code
// and text, and changes nothing (checked with diff -r against a copy made before).
TEST_P(CacheSyncRequestTest, PeerRefusesSyncRequestsItCannotCarryOutSafely) {
    ASSERT_NO_FATAL_FAILURE(StartRemoteCache());
    const std::string before = (Work() / "before").string();
    // One copy made before the loop is enough, since no case may change the cache: a single diff
    // at the end covers them all.
    ASSERT_EQ(RunCommand({"cp", "-a", Remote(), before}).exitCode, 0);
    fs::create_symlink(Central(), Work() / "central-link");
    struct Case {
        const char* what;
        std::string cachePath, source, featureFolder, additionalTarget;
        const char* refusal;
    };
    const std::string outside = (Work() / "outside").string();
    // Each case spoils one field and keeps the others valid, so the refusal can only come from
    // that field. The linked source leads to the real central cache, which shows that the link
    // itself is refused and not its content.
    const Case cases[] = {
        {"another cache root", Central(), Central(), kFeatureRelease, "",
         "is not this cache's root"},
        {"a linked source", Remote(), (Work() / "central-link").string(), kFeatureRelease, "",
         "is not a folder readable on this machine"},
        {"a climbing feature folder", Remote(), Central(), "../../outside", "", "is not valid"},
        {"additional media outside the cache", Remote(), Central(), kFeatureRelease, outside,
         "is not inside this cache"},
    };
    // The requests go straight to the peer instead of through an agent, because an agent fills in
    // the paths itself and could not be made to send these combinations.
    auto server = std::make_unique<CQDPatchesUpdateDBServer>("central", 1, QDClientHost().c_str(),
                                                             1, nullptr, 0, 0, false);
    for (const Case& c : cases) {
        UpdatePatches::CacheOpReq request;
        request.SetInt(UpdatePatches::CacheOpReq::kOpCode, CacheOp_SyncCacheNew);
        UpdatePatches::RemClientInfo client;
        client.SetString(UpdatePatches::RemClientInfo::kCachePath, c.cachePath);
        request.SetObject(UpdatePatches::CacheOpReq::kRemClientInfo, client);
        UpdatePatches::RemoteCacheInfo info;
        info.SetString(UpdatePatches::RemoteCacheInfo::kHVCachePath, c.source);
        // Only the last case has a target. The additional-media switch is set together with the
        // two paths, so the other cases send a request without additional media.
        if (!c.additionalTarget.empty()) {
            info.SetString(UpdatePatches::RemoteCacheInfo::kHVAdditionalMediaPath, Central());
            info.SetString(UpdatePatches::RemoteCacheInfo::kRCAdditionalMediaPath,
                           c.additionalTarget);
            request.SetInt(UpdatePatches::CacheOpReq::kAdditionalMedia, 1);
        }
        request.SetObjectList(UpdatePatches::CacheOpReq::kRemoteCacheInfo,
                              std::vector<UpdatePatches::RemoteCacheInfo>{info});
        UpdatePatches::FilesForRel release;
        release.SetInt(UpdatePatches::FilesForRel::kRelId, 16);
        release.SetString(UpdatePatches::FilesForRel::kSPFolderName, c.featureFolder);
        request.SetObjectList(UpdatePatches::CacheOpReq::kFilesForRel,
                              std::vector<UpdatePatches::FilesForRel>{release});
        CacheSyncRsp reply;
        // A refusal is still a completed exchange, so the send must return true. What was refused,
        // and why, is read from the reply's error code and text.
        ASSERT_TRUE(server->SendAndReceiveCacheMsg(&request, &reply)) << c.what;
        EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0), 1) << c.what;
        EXPECT_NE(reply.GetStringOr(CacheSyncRsp::kErrorStr).find(c.refusal), std::string::npos)
            << c.what << ": " << reply.GetStringOr(CacheSyncRsp::kErrorStr);
        EXPECT_EQ(reply.GetIntOr(CacheSyncRsp::kFilesSent, -1), 0) << c.what;
    }
    EXPECT_EQ(RunCommand({"diff", "-r", before, Remote()}).exitCode, 0);
    // The diff looks only inside the remote cache, so the folder named as additional-media target
    // needs its own check.
    EXPECT_FALSE(fs::exists(outside));
}

}  // namespace
}  // namespace agenttest
