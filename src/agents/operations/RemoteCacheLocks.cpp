// The write locks a whole-cache operation (deleting a remote cache) takes on every part of the
// remote cache that a sync-up could be working on, and the remote cache's content configuration
// for callers that have only its client id.
//
// The locks are lock files (SwCacheLocks.h): one on the appliance cache when the cache serves
// appliance clients, one per supported service pack for each OS whose packages are configured
// (all or listed ones). They are taken one at a time and never retried; the caller deletes every
// file of the list once its operation has ended, also when a lock was refused.
#include <array>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/version/FullVersion.h"
#include "platform/version/SPVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/operations/RemoteCacheOperations.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/server/hooks/RemoteCacheConfigHook.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/locks/SwCacheLocks.h"
#include "src/shared/records/JobEventIds.h"

namespace {

constexpr size_t kHostNameRoom = 1024;
// Package selection kinds of a content entry that put packages on the cache.
constexpr int kAllPackages = 1;
constexpr int kListedPackages = 3;
// The appliance cache's lock part: service pack -1 and no OS sub-folder.
constexpr int kApplianceSPMajor = -1;
constexpr int kNoOSFolder = -1;

// The event and the error line of a refused lock.
void ReportRefusal(EvDebug& log, long job, const std::string& cacheName, int status,
                   uint64_t& eventId) {
    static const char* const kFn = "getLocksForRemoteCache";
    switch (status) {
        case kSwCacheLockError:
            log.DebugLvl(kFn, 0, job, "Failed to get the lock on SoftwareCache [ %s]",
                         cacheName.c_str());
            eventId = upd::events::kEventCacheLockFailed;
            break;
        case kSwCacheReadLocked:
            log.DebugLvl(kFn, 0, job,
                         "%s's Cache is locked because there is an install job is running. "
                         "Cannot run this operation on it.",
                         cacheName.c_str());
            eventId = upd::events::kEventCacheReadLocked;
            break;
        case kSwCacheWriteLocked:
            log.DebugLvl(kFn, 0, job,
                         "%s's Cache is locked because download or copytocache is running. "
                         "Cannot run this operation on it.",
                         cacheName.c_str());
            eventId = upd::events::kEventCacheWriteLocked;
            break;
        default:
            log.DebugLvl(kFn, 0, job,
                         "%s's Cache is locked because there is an update related job running. "
                         "Cannot run this operation on it.",
                         cacheName.c_str());
            eventId = upd::events::kEventCacheLockFailed;
            break;
    }
}

bool ConfigOfRemoteCache(CQDPatchesUpdateDBServer& server, int clientId,
                         EVGui::PatchUAContentConfigs& configs,
                         UpdatePatches::QDApplianceOSInfoList& applianceOSes) {
    return server.getUAConfigForClient(clientId, configs, applianceOSes);
}

}  // namespace

namespace upd::agents {

void RegisterRemoteCacheConfig() {
    upd::server::SetRemoteCacheConfigHook(&ConfigOfRemoteCache);
}

}  // namespace upd::agents

bool CQDPatchesUpdateDBServer::getUAConfigForClient(
    int clientId, EVGui::PatchUAContentConfigs& configs,
    UpdatePatches::QDApplianceOSInfoList& applianceOSes) {
    static const char* const kFn = "getUAConfigForClient";
    const long job = static_cast<long>(m_jobId);
    std::array<char, kHostNameRoom> host{};
    if (QDPlatformInfo::getHavrelHostName(host.data(), host.size()) != 1) {
        m_log.DebugLvl(kFn, 0, job, "getHavrelHostName failed !!!");
        return false;
    }
    std::string patchDir;
    if (QDGlobalParam::getHavrelPatchDirectory(patchDir) != 0) {
        m_log.DebugLvl(kFn, 0, job, "getHavrelPatchDirectory failed !!!");
        return false;
    }
    // A row that names only the client: the agent then reads the client's own release from its
    // client record, so that the configuration is judged against the remote cache's release and
    // not against that of client 0.
    GetPatchUpdateAgentInfo_t row{};
    row.clientId = clientId;
    QDUpdateAgent agent(QDPI_Havrel::getTrelloxId(), 0, host.data(), &row, patchDir);
    agent.SetUAClientId(clientId);
    agent.SetProp();
    if (!agent.getPatchUAContentConfig(configs, applianceOSes)) {
        m_log.DebugLvl(kFn, 0, job, "Failed to get the configured update agent content info");
        return false;
    }
    return true;
}

bool CQDPatchesUpdateDBServer::getLocksForRemoteCache(int clientId, std::string cacheName,
                                                      std::list<std::string>& lockFiles,
                                                      uint64_t& eventId) {
    static const char* const kFn = "getLocksForRemoteCache";
    const long job = static_cast<long>(m_jobId);
    EVGui::PatchUAContentConfigs configs;
    UpdatePatches::QDApplianceOSInfoList applianceOSes;
    if (!getUAConfigForClient(clientId, configs, applianceOSes)) {
        m_log.DebugLvl(kFn, 0, job, "Failed to get the content configured for update agent [%s]",
                       cacheName.c_str());
        eventId = upd::events::kEventCacheOpFailed;
        return false;
    }

    nPatchDownload::CPatchDebug sink;
    int status = 0;
    nPatchDownload::CPatchDataManagerHV dataManager(sink, status);
    if (status != 0) {
        m_log.DebugLvl(kFn, 0, job,
                       "Failed to create patch data manager objects with error code [%d].", status);
        return false;
    }
    FullVersion installed;
    const unsigned versionStatus = dataManager.GetHavrelInstalledVersion(installed);
    if (versionStatus != 0) {
        m_log.DebugLvl(kFn, 0, job, "Failed to get Havrel installed Version with error code [%d].",
                       static_cast<int>(versionStatus));
        return false;
    }
    std::vector<_SPVersion> sps;
    std::map<_SPVersion, std::set<int>> osMap;  // not consulted: every SP is locked for every OS
    QDUpdateAgent::GetSupportedSPs(sps, clientId, osMap, _SPVersion(installed));

    bool failed = false;
    int refusal = kSwCacheLockGranted;
    auto take = [&](const FullVersion& version, int osId) {
        std::string lockFile;
        const int rc =
            getLockOnSwCache(TK_LOCK_WRITE, cacheName, lockFile, &version, osId, 0, true, false);
        if (rc == kSwCacheLockGranted)
            lockFiles.push_back(lockFile);
        else
            refusal = rc;
        return rc == kSwCacheLockGranted;
    };

    const std::vector<CNMessageBase>* appliances =
        applianceOSes.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    if (appliances != nullptr && !appliances->empty()) {
        if (take(FullVersion(_SPVersion(kApplianceSPMajor, 0, 0, 0)), kNoOSFolder)) {
            m_log.DebugLvl(kFn, 1, job,
                           "Successfully got write lock on remote Cache [%s] for appliance cache",
                           cacheName.c_str());
        } else {
            m_log.DebugLvl(kFn, 1, job,
                           "Failed to get write lock on remote Cache [%s] appliance cache",
                           cacheName.c_str());
            failed = true;
        }
    }

    std::vector<EVGui::PatchUAContentConfig> entries;
    configs.GetObjectList(EVGui::PatchUAContentConfigs::kConfigs, entries);
    for (const auto& entry : entries) {
        if (failed)
            break;
        const int kind =
            static_cast<int>(entry.GetIntOr(EVGui::PatchUAContentConfig::kSyncPackages, 0));
        if (kind != kAllPackages && kind != kListedPackages)
            continue;
        const unsigned long osId =
            static_cast<unsigned long>(entry.GetIntOr(EVGui::PatchUAContentConfig::kOsId, 0));
        for (const _SPVersion& sp : sps) {
            const std::string side = sp.getSPFolderNameStr();
            if (take(FullVersion(sp), static_cast<int>(osId))) {
                m_log.DebugLvl(kFn, 1, job,
                               "Successfully got write lock on remote Cache [%s] for side "
                               "[%s:%lu].",
                               cacheName.c_str(), side.c_str(), osId);
            } else {
                m_log.DebugLvl(kFn, 1, job,
                               "Failed to get write lock on remote Cache [%s] for side [%s:%lu].",
                               cacheName.c_str(), side.c_str(), osId);
                failed = true;
                break;
            }
        }
    }
    if (failed) {
        ReportRefusal(m_log, job, cacheName, refusal, eventId);
        return false;
    }
    return true;
}
