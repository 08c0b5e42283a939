// The sync-up tests' shared pieces: a database home on each engine with the catalogue's OS table,
// the TLS material and upd-peer serve at hand (tests/server/remote/RemotePeerFixture.h), and work
// items built from the fixture's agent rows the way the driver builds them.
#pragma once

#include <memory>
#include <string>

#include "platform/msg/classes/UpdatePatchesInstallMaps.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/db/lookups/DownloadModel.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/agents/AgentTestSupport.h"
#include "tests/server/remote/RemotePeerFixture.h"
#include "tests/support/db/DownloadModelSetting.h"

namespace agenttest {

class SyncupTest : public remotetest::RemotePeerTest {
  protected:
    void SetUp() override {
        RemotePeerTest::SetUp();
        if (HasFatalFailure())
            return;
        SetOSTypesInfo();
        // The central server's installation folder holds the software-cache lock files.
        Exec(
            "INSERT INTO APP_ClientProp (clientId, attrName, attrVal) VALUES (2, 'Install "
            "Directory', ?)",
            {platform::db::DBValue::Text((home().path() / "hv").string())});
        // The old download model: work items take the software-cache lock.
        UseNewDownload(false);
        m_hvCacheProp = std::make_shared<CacheProp>();
        m_hvCacheProp->m_cachePath = (home().path() / "hvcache").string();
        m_hvCacheUpdates = std::make_shared<UpdatesAtCache>();
        m_hvCachePackages = std::make_shared<UpdatePatches::PackagesAtCache>();
    }
    void TearDown() override {
        upd::db::ForgetDownloadModelDecision();
        RemotePeerTest::TearDown();
    }

    void UseNewDownload(bool use) { testsupport::ChooseDownloadModel(direct(), use); }
    std::string LogText() const {
        std::string text;
        for (const std::string& line : m_log.Lines()) text += line + "\n";
        return text;
    }

    // A complete work item for the agent row (2: client 6, "cache6"; release 16, auto-sync set).
    std::unique_ptr<SyncupUA> Item(int rowId, SyncUpMode mode, SyncupSideType side,
                                   bool autoSync = true, uint64_t jobId = 77) {
        if (!autoSync)
            Exec("UPDATE PatchUpdateAgentInfo SET autoSyncWithHV = 0 WHERE id = " +
                 std::to_string(rowId));
        auto item = std::make_unique<SyncupUA>();
        item->agent = AgentOfRow(rowId, jobId);
        if (item->agent)
            item->agent->SetProp();
        item->syncMode = mode;
        item->sideType = side;
        item->jobId = jobId;
        item->hvCacheProp = m_hvCacheProp;
        item->hvCacheUpdates = m_hvCacheUpdates;
        item->hvCachePackages = m_hvCachePackages;
        return item;
    }

    // The central server (client 2) is reached at this peer.
    void CentralServerAt(const remotetest::PeerServer& peer) {
        Exec("UPDATE APP_Client SET net_hostname = '" + HostOf(peer, "peer-01") + "' WHERE id = 2");
    }

    std::shared_ptr<CacheProp> m_hvCacheProp;
    std::shared_ptr<UpdatesAtCache> m_hvCacheUpdates;
    std::shared_ptr<UpdatePatches::PackagesAtCache> m_hvCachePackages;
};

}  // namespace agenttest
