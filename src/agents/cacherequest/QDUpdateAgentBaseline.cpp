// The cache baseline request of a remote cache (operation GetCacheBaselineNew): the central server
// tells the remote cache what it ought to hold, per release and supported service pack, and the
// remote cache answers how many files a sync would send and delete and what it holds. The answer
// is recorded: the files to send join the run's total, and the cache's PatchMultiCache and
// PatchApplianceOS rows are rebuilt from what it reported.
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/NothingCompared.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/agents/cacherequest/SyncupScope.h"
#include "src/agents/sides/ServicePackOrder.h"
#include "src/cache/QDUpdateCache.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/locks/QdCriticalSection.h"
#include "src/shared/records/BaselineStatus.h"

using platform::base::IsSideBySideRelease;
using platform::base::kCentralServerClientId;

using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;
using UpdatePatches::QDApplianceOSInfoList;

namespace {

using SupportedOSes = std::map<_SPVersion, std::set<int>>;

// The service pack's entry of the compared list; false (logged, and noted in `notes` for the
// operator) when the service pack is left out for the remote cache.
bool ServicePackEntry(EvEvent& log, long job, const FilesForRel& release, const _SPVersion& sp,
                      const FullVersion& hvVersion, const SupportedOSes& osMap,
                      const std::string& clientName, FilesForRel& entry,
                      std::vector<std::string>& notes) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    static const char* const kSideFn = "SendCacheChecksumRequest";
    entry = release;
    const std::string folder = sp.getSPFolderNameStr();
    const FullVersion version(sp);
    if (upd::agents::CompareServicePacks(version, hvVersion, FullVersion::eCompareSPTransaction) <
        0) {
        const auto supported = osMap.find(sp);
        if (supported == osMap.end()) {
            log.DebugLvl(kSideFn, 2, job, "[%s] for Client [%s] is not supported, skipping syncup.",
                         folder.c_str(), clientName.c_str());
            upd::agents::AddNote(notes, upd::agents::OlderUnconfiguredNote(folder));
            return false;
        }
        std::vector<FilesForOS> kept;
        std::vector<FilesForOS> oses;
        release.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            if (supported->second.count(osId) != 0) {
                log.DebugLvl(kSideFn, 1, job,
                             "Side [%s:%d] for Client [%s] is supported, adding for syncup.",
                             folder.c_str(), osId, clientName.c_str());
                kept.push_back(os);
            } else {
                log.DebugLvl(kSideFn, 1, job,
                             "Side [%s:%d] Client [%s] is not supported, skipping syncup.",
                             folder.c_str(), osId, clientName.c_str());
            }
        }
        if (kept.empty()) {
            log.DebugLvl(kSideFn, 1, job,
                         "[%s] for Client [%s] has no OS configured, skipping syncup.",
                         folder.c_str(), clientName.c_str());
            upd::agents::AddNote(notes, folder + " has none of the cache's OSes configured");
            return false;
        }
        entry.SetObjectList(FilesForRel::kFilesForOS, kept);
    }
    UpdatePatches::SPVersion spMessage;
    spMessage.SetInt(UpdatePatches::SPVersion::kSPNumber, sp.getMajorNum());
    spMessage.SetInt(UpdatePatches::SPVersion::kRevisionId, sp.getRevisionId());
    spMessage.SetInt(UpdatePatches::SPVersion::kTransactionId, sp.getTransactionId());
    entry.SetObject(FilesForRel::kSPVersion, spMessage);
    entry.SetString(FilesForRel::kSPFolderName, folder);
    entry.SetInt(FilesForRel::kHVSPLevel,
                 upd::agents::CompareServicePacks(version, hvVersion,
                                                  FullVersion::eCompareSPTransactionUPNumber) > 0
                     ? 0
                     : 1);
    log.DebugLvl(kFn, 2, job, "Added SP [%s] to list", folder.c_str());
    return true;
}

// Keeps of the entry's OSes those whose side of `sp` the central cache holds, as sync-cache
// recorded it. A side the central cache does not hold would compare the remote cache with
// nothing: its answer of nothing to send would read as a cache in step. False (logged, and noted
// for the operator) when the central cache holds no side of the entry.
bool KeepSidesTheCentralCacheHolds(EvEvent& log, long job, int releaseId, const _SPVersion& sp,
                                   const std::string& clientName, FilesForRel& entry,
                                   std::vector<std::string>& notes) {
    static const char* const kSideFn = "SendCacheChecksumRequest";
    const std::string folder = sp.getSPFolderNameStr();
    std::vector<FilesForOS> oses;
    entry.GetObjectList(FilesForRel::kFilesForOS, oses);
    std::vector<FilesForOS> held;
    for (const FilesForOS& os : oses) {
        const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
        if (QDUpdateAgent::IsSideHeldByCentralCache(releaseId, sp, osId)) {
            held.push_back(os);
            continue;
        }
        log.DebugLvl(kSideFn, 1, job,
                     "Side [%s:%d] is invalid on HV, not comparing it for Client [%s].",
                     folder.c_str(), osId, clientName.c_str());
        upd::agents::AddNote(notes, upd::agents::CentralCacheLacksNote(folder));
    }
    if (held.empty() && !oses.empty())
        return false;
    if (held.size() != oses.size())
        entry.SetObjectList(FilesForRel::kFilesForOS, held);
    return true;
}

// The entries of one side-by-side release to compare: one per supported service pack of the
// release, each cut to the OSes the remote cache is configured for and the central cache holds.
void AddServicePacksOfRelease(EvEvent& log, long job, const FilesForRel& release, int releaseId,
                              const std::vector<_SPVersion>& supportedSPs,
                              const FullVersion& hvVersion, const SupportedOSes& osMap,
                              const std::string& clientName, std::vector<FilesForRel>& compared,
                              std::vector<std::string>& notes) {
    bool ofRelease = false;
    for (const _SPVersion& sp : supportedSPs) {
        if (nPatchDownload::CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(
                sp.getReleaseVersion()) != releaseId)
            continue;
        ofRelease = true;
        FilesForRel entry;
        if (ServicePackEntry(log, job, release, sp, hvVersion, osMap, clientName, entry, notes) &&
            KeepSidesTheCentralCacheHolds(log, job, releaseId, sp, clientName, entry, notes))
            compared.push_back(entry);
    }
    if (!ofRelease)
        upd::agents::AddNote(
            notes, "no service pack of release " + std::to_string(releaseId) + " is known");
}

// The list the request compares. The new download model compares per service pack (older
// releases are left out, noted); the old one compares the releases as configured.
std::vector<FilesForRel> ComparedEntries(EvEvent& log, long job,
                                         const std::vector<FilesForRel>& releases,
                                         const std::vector<_SPVersion>& supportedSPs,
                                         const FullVersion& hvVersion, const SupportedOSes& osMap,
                                         const std::string& clientName,
                                         std::vector<std::string>& notes) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    if (!QDUpdateAgent::GetIsUsingNewDownload()) {
        log.DebugLvl(kFn, 2, job,
                     "Old download software module is used, no need to add service pack "
                     "folder names in request");
        return releases;
    }
    log.DebugLvl(kFn, 2, job,
                 "Using new download software, add service pack folder names in the "
                 "sync request");
    std::vector<FilesForRel> compared;
    for (const FilesForRel& release : releases) {
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        log.DebugLvl(kFn, 2, job, "Processing Release ID [%d]", releaseId);
        if (!IsSideBySideRelease(releaseId)) {
            log.DebugLvl(kFn, 1, job,
                         "Sync of 10.0 and lower releases to remote cache is not "
                         "supported, please use Havrel cache instead.");
            upd::agents::AddNote(notes, upd::agents::UnsyncedReleaseNote(releaseId));
            continue;
        }
        log.DebugLvl(kFn, 2, job, "Processing HV release");
        AddServicePacksOfRelease(log, job, release, releaseId, supportedSPs, hvVersion, osMap,
                                 clientName, compared, notes);
    }
    return compared;
}

// Sends the baseline request and waits for its answer; false (logged) when the exchange fails.
bool ExchangeBaseline(EvEvent& log, long job, CQDPatchesUpdateDBServer& server, CacheOpcode opcode,
                      CacheOpReq& request, CacheSyncRsp& reply, const std::string& clientName) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    log.DebugLvl(kFn, 1, job,
                 "Sending cache operation [%s] with operation code [%d] request for client "
                 "[%s]",
                 QDUpdateCache::GetCacheOperationName(opcode).c_str(), static_cast<int>(opcode),
                 clientName.c_str());
    if (!server.SendAndReceiveCacheMsg(&request, &reply)) {
        log.DebugLvl(kFn, 1, job,
                     "Cache operation getBaseline failed for client [%s]. Error code: [%d]. "
                     "Error: [%s]",
                     clientName.c_str(),
                     static_cast<int>(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0)),
                     reply.GetStringOr(CacheSyncRsp::kErrorStr).c_str());
        return false;
    }
    return true;
}

// Whether the remote cache's answer can be recorded: no error, and counts of files to send and
// delete that are not below zero (such a count would lower the run's total). Logged when not.
bool ReplyIsTrusted(EvEvent& log, long job, const CacheSyncRsp& reply,
                    const std::string& clientName) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    const int errorCode = static_cast<int>(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0));
    if (errorCode != 0) {
        log.DebugLvl(kFn, 1, job,
                     "Error occurred during cache operation getBaseline for client [%s]. "
                     "Error code: [%d]. Error: [%s]",
                     clientName.c_str(), errorCode,
                     reply.GetStringOr(CacheSyncRsp::kErrorStr).c_str());
        return false;
    }
    if (reply.GetIntOr(CacheSyncRsp::kFilesSent, 0) < 0 ||
        reply.GetIntOr(CacheSyncRsp::kFilesDeleted, 0) < 0) {
        log.DebugLvl(kFn, 0, job,
                     "Invalid reply of cache operation getBaseline for client [%s]: files to "
                     "send [%lld], files to delete [%lld]",
                     clientName.c_str(),
                     static_cast<long long>(reply.GetIntOr(CacheSyncRsp::kFilesSent, 0)),
                     static_cast<long long>(reply.GetIntOr(CacheSyncRsp::kFilesDeleted, 0)));
        return false;
    }
    return true;
}

// Logs the counts of the answer and adds the files to send to the run's total, when the item
// carries both a lock and a total.
void CountFilesToSend(EvEvent& log, long job, const CacheSyncRsp& reply, const char* uaName,
                      const std::string& clientName, const SyncupUA& item) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    const int64_t toSend = reply.GetIntOr(CacheSyncRsp::kFilesSent, 0);
    const int64_t toDelete = reply.GetIntOr(CacheSyncRsp::kFilesDeleted, 0);
    log.DebugLvl(kFn, 1, job, "Cache operation getBaseline successful for client [%s]", uaName);
    log.DebugLvl(kFn, 1, job,
                 "Number of files need to be sent to client [%s] in this sync "
                 "operation: %lu",
                 uaName, static_cast<unsigned long>(toSend));
    log.DebugLvl(kFn, 1, job,
                 "Number of files need to be deleted in client [%s] in this sync "
                 "operation: %lu",
                 uaName, static_cast<unsigned long>(toDelete));
    if (item.fileCountLock != nullptr && item.filesToSyncCount != nullptr) {
        // The line is written under the lock, so that successive totals never go down.
        QdCriticalSectionLock lock(item.fileCountLock);
        *item.filesToSyncCount += toSend;
        log.DebugLvl(kFn, 1, job,
                     "Client [%s] has [%lu] files to send, total files count is [%lld]",
                     clientName.c_str(), static_cast<unsigned long>(toSend),
                     static_cast<long long>(*item.filesToSyncCount));
    }
}

// Rebuilds the cache's PatchMultiCache and PatchApplianceOS rows from what the remote cache
// reported. False (logged) when either could not be set; a failed clearing is only logged.
bool RecordReportedContents(EvEvent& log, long job, QDUpdateAgent& agent,
                            CQDPatchesUpdateDBServer& server, int remoteClientId,
                            const CacheSyncRsp& reply, const std::string& clientName) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    const std::string uaName = agent.GetUAClientName();
    bool result = true;
    if (!server.DeleteMultiCacheInfo(remoteClientId, _SPVersion(), 0))
        log.DebugLvl(kFn, 1, job,
                     "Failed to clear All PatchMultiCache entries for cache "
                     "[Client_Name=%s, Client_ID=%d]",
                     uaName.c_str(), agent.GetUAClientId());
    std::list<FilesForRel> held;
    if (const auto* sides = reply.GetObjectList(CacheSyncRsp::kValidSides))
        for (const CNMessageBase& side : *sides) held.emplace_back(side);
    if (!agent.SetCacheSpAndLooseUpdate(&held)) {
        log.DebugLvl(kFn, 1, job, "Failed to set patchmulticache entries for UA [%s]",
                     clientName.c_str());
        result = false;
    } else {
        log.DebugLvl(kFn, 1, job,
                     "Successfully set patchmulticache entries for associated release "
                     "and os for UA [%s]",
                     clientName.c_str());
    }
    if (!QDUpdateAgent::SetPatchApplianceOSValidity(remoteClientId, 3, QDApplianceOSInfoList()))
        log.DebugLvl(kFn, 1, job,
                     "Failed to clear PatchApplianceOS for client [Client_Name=%s, "
                     "Client_ID=%d]",
                     uaName.c_str(), agent.GetUAClientId());
    QDApplianceOSInfoList reported;
    if (const CNMessageBase* list = reply.GetObject(CacheSyncRsp::kApplianceOSList))
        reported.Assign(*list);
    if (!QDUpdateAgent::SetPatchApplianceOSValidity(remoteClientId, 1, reported)) {
        log.DebugLvl(kFn, 1, job, "Failed to set PatchApplianceOS entries for UA [%s]",
                     clientName.c_str());
        result = false;
    } else {
        log.DebugLvl(kFn, 1, job, "Successfully set PatchApplianceOS entries for UA [%s]",
                     clientName.c_str());
    }
    return result;
}

}  // namespace

bool QDUpdateAgent::SendCacheChecksumRequest(CacheOpcode opcode, CacheProp* hvCacheProp,
                                             QDUpdateAgent* /*agent*/, QDClient* remoteClient,
                                             CacheSyncRsp* reply, SyncupUA* item) {
    static const char* const kFn = "[SendCacheChecksumRequest]";
    const long job = static_cast<long>(m_jobId);
    if (remoteClient == nullptr || reply == nullptr || item == nullptr) {
        m_pEvent->DebugLvl(kFn, 0, job, "No remote client, reply or work item given");
        return false;
    }
    const int remoteClientId = remoteClient->getClientId();
    const FullVersion hvVersion = item->hvVersion;

    // The request goes on with whatever the refreshed configuration holds.
    QDApplianceOSInfoList applianceOSes;
    getPatchUAContentConfig(m_contentConfigs, applianceOSes);

    std::vector<_SPVersion> supportedSPs;
    SupportedOSes osMap;
    GetSupportedSPs(supportedSPs, remoteClientId, osMap, _SPVersion(hvVersion));

    std::string clientName;
    remoteClient->getName(clientName);
    CacheOpReq request;
    if (!SetCacheRequest(item, request)) {
        m_pEvent->DebugLvl(kFn, 1, job, "Failed to set CacheOpReq");
        return false;
    }

    std::vector<FilesForRel> releases;
    m_pEvent->DebugLvl(kFn, 1, job,
                       "Traversing through the configured OS list for the syncup and preparing "
                       "the final OS list for the update syncup..");
    if (!MakeRequestReleaseList(kFn, releases))
        return false;

    std::vector<std::string> notes;  // why entries were left out, for a request of nothing
    if (releases.empty()) {
        int centralReleaseId = 0;
        QDClient(kCentralServerClientId).getReleaseId(centralReleaseId);
        upd::agents::AddNote(notes, upd::agents::NothingConfiguredNote(
                                        static_cast<int>(m_uaProp.releaseId), centralReleaseId));
    }
    const std::vector<FilesForRel> compared = ComparedEntries(
        *m_pEvent, job, releases, supportedSPs, hvVersion, osMap, clientName, notes);

    // A request of no release, no appliance OS and no additional media compares nothing: its
    // answer of nothing to send and delete would read as a cache in step. The cache's state is
    // then unknown, and the run fails it with the reason.
    const auto* appliances = applianceOSes.GetObjectList(QDApplianceOSInfoList::kOSInfoList);
    const bool additionalMedia = hvCacheProp != nullptr && hvCacheProp->m_flag;
    if (compared.empty() && (appliances == nullptr || appliances->empty()) && !additionalMedia) {
        item->failureReason = upd::agents::NothingComparedReason(notes);
        m_pEvent->DebugLvl(kFn, 0, job, "Nothing to compare for remote cache [%s]: %s",
                           clientName.c_str(), item->failureReason.c_str());
        m_uaProp.inSyncWithHV = BASELINE_UNKNOWN;
        SetCacheStatus();
        m_pServer.reset();
        return false;
    }
    for (const FilesForRel& entry : compared)
        upd::agents::AddScope(item->scope, {upd::agents::ScopeOf(entry)});
    request.SetInt(CacheOpReq::kOpCode, static_cast<int>(opcode));
    request.SetInt(CacheOpReq::kAdditionalMedia, additionalMedia ? 1 : 0);
    request.SetObjectList(CacheOpReq::kFilesForRel, compared);
    request.SetObject(CacheOpReq::kApplianceOSList, applianceOSes);

    if (!ExchangeBaseline(*m_pEvent, job, *m_pServer, opcode, request, *reply, clientName))
        return false;

    bool result = ReplyIsTrusted(*m_pEvent, job, *reply, clientName);
    if (result) {
        CountFilesToSend(*m_pEvent, job, *reply, m_uaProp.clientName.c_str(), clientName, *item);
        result = RecordReportedContents(*m_pEvent, job, *this, *m_pServer, remoteClientId, *reply,
                                        clientName);
    }
    m_pServer.reset();
    return result;
}
