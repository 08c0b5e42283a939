// The request that sends a remote cache to the content delivery network (cache operation 12):
// what the cache is to hold, per release and supported service pack (the same list as the
// baseline request compares), and which of those sides it is to download itself, from where.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/agents/sides/ServicePackOrder.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

using platform::base::IsSideBySideRelease;

namespace {

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::FilesForOS;
using UpdatePatches::FilesForRel;

constexpr const char* kFn = "SendAkamaiSyncRequest";

// The package selection kind of a content entry that syncs all packages.
constexpr int64_t kAllPackages = 1;
// The central cache's client id, for the side validity of the multi-cache records.
using platform::base::kCentralServerClientId;
constexpr int kBelowBaseline = 2;
constexpr int kPackagesInvalid = 0;

std::string OSFolderName(int osId) {
    const char* name = GetOSNameFromId(osId);
    return name != nullptr ? name : std::to_string(osId);
}

int ReleaseIdOf(const _SPVersion& sp) {
    return nPatchDownload::CPatchInstallCommon::ConvertReleaseNumToSimReleaseId(
        sp.getReleaseVersion());
}

// The service pack's version as the requests carry it.
UpdatePatches::SPVersion SPVersionMessage(const _SPVersion& sp) {
    UpdatePatches::SPVersion message;
    message.SetInt(UpdatePatches::SPVersion::kSPNumber, sp.getMajorNum());
    message.SetInt(UpdatePatches::SPVersion::kRevisionId, sp.getRevisionId());
    message.SetInt(UpdatePatches::SPVersion::kTransactionId, sp.getTransactionId());
    return message;
}

// The caller's status entry of one side, or null.
UASideStatus* SideStatusOf(UAStatus* status, int releaseId, int osId, const _SPVersion& sp) {
    if (status == nullptr)
        return nullptr;
    const FullVersion version(sp);
    for (UASideStatus& side : status->sideStatuses)
        if (side.releaseId == releaseId && side.osId == osId &&
            version.Compare(side.version, FullVersion::eCompareSPTransaction) == 0)
            return &side;
    return nullptr;
}

size_t ApplianceOSCount(const UpdatePatches::QDApplianceOSInfoList& list) {
    const auto* entries = list.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
    return entries != nullptr ? entries->size() : 0;
}

// What the steps of one request share: the agent's log and job, its content configuration, the
// work item and the remote cache.
struct DownloadContext {
    EvEvent& log;
    long job;
    const PatchUAContentConfigs& configs;
    SyncupUA& item;
    std::string clientName;
    unsigned long clientId;
};

// The package selection kind of the first content entry of an OS; all packages when none.
int64_t DownloadPackageKindOfOS(const PatchUAContentConfigs& configs, int osId) {
    const std::vector<CNMessageBase>* entries =
        configs.GetObjectList(PatchUAContentConfigs::kConfigs);
    if (entries == nullptr)
        return kAllPackages;
    for (const CNMessageBase& entry : *entries)
        if (entry.GetIntOr(PatchUAContentConfig::kOsId, -1) == osId)
            return entry.GetIntOr(PatchUAContentConfig::kSyncPackages, kAllPackages);
    return kAllPackages;
}

// The sync entry of one service pack: one older than the central server's keeps only the OSes
// configured for it on the cache (none: false, passed over). Sets the service pack's version,
// folder name and whether it is at most the central server's level.
bool BuildSyncEntryForSP(const DownloadContext& ctx, const _SPVersion& sp,
                         const std::map<_SPVersion, std::set<int>>& osMap, FilesForRel& entry) {
    const FullVersion& hvVersion = ctx.item.hvVersion;
    const std::string& clientName = ctx.clientName;
    const std::string folder = sp.getSPFolderNameStr();
    const FullVersion version(sp);
    if (upd::agents::CompareServicePacks(version, hvVersion, FullVersion::eCompareSPTransaction) <
        0) {
        const auto configured = osMap.find(sp);
        if (configured == osMap.end()) {
            ctx.log.DebugLvl(kFn, 2, ctx.job,
                             "[%s] for Client [%s] is not supported, skipping syncup.",
                             folder.c_str(), clientName.c_str());
            return false;
        }
        std::vector<FilesForOS> kept;
        std::vector<FilesForOS> oses;
        entry.GetObjectList(FilesForRel::kFilesForOS, oses);
        for (const FilesForOS& os : oses) {
            const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
            const std::string osName = OSFolderName(osId);
            if (configured->second.count(osId) != 0) {
                ctx.log.DebugLvl(kFn, 1, ctx.job,
                                 "Side [%s:%d] for Client [%s] is supported, adding for syncup.",
                                 osName.c_str(), osId, clientName.c_str());
                kept.push_back(os);
            } else {
                ctx.log.DebugLvl(kFn, 1, ctx.job,
                                 "Side [%s:%d] Client [%s] is not supported, skipping syncup.",
                                 osName.c_str(), osId, clientName.c_str());
            }
        }
        if (kept.empty()) {
            ctx.log.DebugLvl(kFn, 1, ctx.job,
                             "[%s] for Client [%s] has no OS configured, skipping syncup.",
                             folder.c_str(), clientName.c_str());
            return false;
        }
        entry.SetObjectList(FilesForRel::kFilesForOS, kept);
    }
    entry.SetObject(FilesForRel::kSPVersion, SPVersionMessage(sp));
    entry.SetString(FilesForRel::kSPFolderName, folder);
    entry.SetInt(FilesForRel::kHVSPLevel,
                 upd::agents::CompareServicePacks(version, hvVersion,
                                                  FullVersion::eCompareSPTransactionUPNumber) > 0
                     ? 0
                     : 1);
    return true;
}

// The OSes of a sync entry that the cache is to download: those the central cache can serve and
// that the sync-up needs (a push install only the sides it has a status for). Marks the caller's
// side statuses and notes what the central cache cannot serve. False when no OS remains.
bool BuildDownloadEntry(DownloadContext& ctx, const FilesForRel& entry, const _SPVersion& sp,
                        std::map<std::string, std::set<std::string>>& missing,
                        FilesForRel& download) {
    const int releaseId = ReleaseIdOf(sp);
    const unsigned long clientId = ctx.clientId;
    std::vector<FilesForOS> oses;
    std::vector<FilesForOS> kept;
    entry.GetObjectList(FilesForRel::kFilesForOS, oses);
    for (const FilesForOS& os : oses) {
        const int osId = static_cast<int>(os.GetIntOr(FilesForOS::kOsId, 0));
        const std::string osName = OSFolderName(osId);
        UASideStatus* status = SideStatusOf(ctx.item.uaStatus, releaseId, osId, sp);
        if (ctx.item.callerType == SyncUpCaller_PushInstall && status == nullptr) {
            ctx.log.DebugLvl(kFn, 2, ctx.job,
                             "Side [%s:%d] Client [%lu] is not required for push update, "
                             "skipping syncup.",
                             osName.c_str(), osId, clientId);
            continue;
        }
        if (QDUpdateAgent::IsSideValidInMultiCache(kCentralServerClientId, releaseId, sp, osId)) {
            kept.push_back(os);
            if (status != nullptr)
                status->status = UASyncStatus_Running;
            continue;
        }
        ctx.log.DebugLvl(kFn, 2, ctx.job,
                         "Side [%s:%d] is invalid on HV, skipping syncup for the side for client "
                         "[%lu].",
                         osName.c_str(), osId, clientId);
        if (DownloadPackageKindOfOS(ctx.configs, osId) != kAllPackages)
            missing[sp.ToStr(true)].insert(osName);
        if (status != nullptr)
            status->status = UASyncStatus_Failed;
    }
    if (kept.empty())
        return false;
    download = entry;
    download.SetObjectList(FilesForRel::kFilesForOS, kept);
    return true;
}

// Per release of `releases` and supported service pack of it (ascending): the entry the cache is
// to hold (into `syncList`) and, when some of its OSes can be fetched, the same entry with those
// OSes only (into `downloadList`).
void BuildDownloadLists(DownloadContext& ctx, const std::vector<FilesForRel>& releases,
                        const std::vector<_SPVersion>& sps,
                        const std::map<_SPVersion, std::set<int>>& osMap,
                        std::vector<FilesForRel>& syncList, std::vector<FilesForRel>& downloadList,
                        std::map<std::string, std::set<std::string>>& missing) {
    ctx.log.DebugLvl(kFn, 2, ctx.job,
                     "Using new download software, add service pack folder names in the sync "
                     "request");
    for (const FilesForRel& release : releases) {
        const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
        ctx.log.DebugLvl(kFn, 2, ctx.job, "Processing Release ID [%d]", releaseId);
        if (!IsSideBySideRelease(releaseId)) {
            ctx.log.DebugLvl(kFn, 1, ctx.job,
                             "Sync of 10.0 and lower releases to remote cache is not supported, "
                             "please use Havrel cache instead.");
            continue;
        }
        ctx.log.DebugLvl(kFn, 2, ctx.job, "Processing HV release");
        for (const _SPVersion& sp : sps) {
            if (ReleaseIdOf(sp) != releaseId)
                continue;
            FilesForRel entry = release;
            if (!BuildSyncEntryForSP(ctx, sp, osMap, entry))
                continue;
            syncList.push_back(entry);
            ctx.log.DebugLvl(kFn, 2, ctx.job, "Added SP [%s] to list",
                             sp.getSPFolderNameStr().c_str());
            FilesForRel download;
            if (BuildDownloadEntry(ctx, entry, sp, missing, download))
                downloadList.push_back(download);
        }
    }
}

// The cache's appliance OSes go with the request, except for a push install that asked for none.
// True when the request carries them.
bool SetDownloadApplianceOSes(const DownloadContext& ctx,
                              const UpdatePatches::QDApplianceOSInfoList& oses,
                              UpdatePatches::CacheOpReq& request) {
    if (ApplianceOSCount(oses) == 0)
        return false;
    if (ctx.item.callerType == SyncUpCaller_PushInstall &&
        (ctx.item.uaStatus == nullptr || ctx.item.uaStatus->applianceStatuses.empty())) {
        ctx.log.DebugLvl(kFn, 1, ctx.job,
                         "Appliance cache sync is not required for synced by push install for "
                         "the client [%s], skipping it.",
                         ctx.clientName.c_str());
        return false;
    }
    request.SetObject(UpdatePatches::CacheOpReq::kApplianceOSList, oses);
    return true;
}

}  // namespace

bool QDUpdateAgent::SendAkamaiSyncRequest(SyncupUA* item,
                                          std::map<std::string, std::set<std::string>>& missing) {
    const long job = static_cast<long>(m_jobId);
    if (item == nullptr) {
        m_pEvent->DebugLvl(kFn, 0, job, "No work item given for the content delivery download");
        return false;
    }
    QDClient client(GetUAClientId());
    const int clientId = client.getClientId();
    std::string clientName;
    client.getName(clientName);
    const FullVersion hvVersion = item->hvVersion;

    // What the cache is configured to hold; the request goes on with whatever this leaves.
    UpdatePatches::QDApplianceOSInfoList applianceOSes;
    getPatchUAContentConfig(m_contentConfigs, applianceOSes);

    std::vector<_SPVersion> sps;
    std::map<_SPVersion, std::set<int>> osMap;
    GetSupportedSPs(sps, clientId, osMap, _SPVersion(hvVersion));
    std::stable_sort(sps.begin(), sps.end(), [](const _SPVersion& a, const _SPVersion& b) {
        return FullVersion(a).Compare(FullVersion(b), FullVersion::eCompareSPTransaction) < 0;
    });

    UpdatePatches::CacheOpReq request;
    if (!SetCacheRequest(item, request)) {
        m_pEvent->DebugLvl(kFn, 1, job, "Failed to set CacheOpReq");
        return false;
    }
    DownloadContext ctx{*m_pEvent, job,        m_contentConfigs,
                        *item,     clientName, static_cast<unsigned long>(clientId)};
    std::vector<FilesForRel> releases;
    std::vector<FilesForRel> syncList;
    std::vector<FilesForRel> downloadList;
    m_pEvent->DebugLvl(kFn, 1, job,
                       "Traversing through the configured OS list for the syncup and preparing the "
                       "final OS list for the update syncup..");
    if (!MakeRequestReleaseList(kFn, releases)) {
        m_pServer.reset();
        return false;
    }
    BuildDownloadLists(ctx, releases, sps, osMap, syncList, downloadList, missing);

    // A request without a download source would leave the cache marked out of step with
    // nothing to fetch from: the driver falls back to the classic sync instead.
    UpdatePatches::AkamaiDownloadParams params;
    if (!SetClientDownloadRelatedProp(params)) {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "No usable download source for the content delivery download of "
                           "client [%s]; the request is not sent",
                           clientName.c_str());
        m_pServer.reset();
        return false;
    }
    using UpdatePatches::AkamaiDownloadParams;
    using UpdatePatches::CacheOpReq;
    request.SetInt(CacheOpReq::kOpCode, CacheOp_AkamaiDownload);
    params.SetInt(AkamaiDownloadParams::kPushInstall,
                  item->callerType == SyncUpCaller_PushInstall ? 1 : 0);
    params.SetObjectList(AkamaiDownloadParams::kFilesForRel, downloadList);
    request.SetObject(CacheOpReq::kAkamaiDownloadParams, params);
    request.SetInt(CacheOpReq::kAdditionalMedia, item->hvCacheProp && item->hvCacheProp->m_flag);
    request.SetObjectList(CacheOpReq::kFilesForRel, syncList);
    const bool appliances = SetDownloadApplianceOSes(ctx, applianceOSes, request);

    // A request that names no side to fetch (the central cache holds none of the cache's service
    // packs, or no service pack fits it), no appliance OS and no additional media hands the cache
    // nothing: its report of nothing fetched would record it in step although nothing was
    // compared. It is not sent; the driver's classic way compares the cache, or says why it
    // cannot. What a push install needs of the cache is its caller's choice, so its request goes.
    if (downloadList.empty() && !appliances && !request.GetIntOr(CacheOpReq::kAdditionalMedia, 0) &&
        item->callerType != SyncUpCaller_PushInstall) {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "No side of client [%s] can be fetched from the content delivery "
                           "network; the request is not sent",
                           clientName.c_str());
        m_pServer.reset();
        return false;
    }

    // Out of step from now on, whatever the cache answers: only its download report changes it.
    m_uaProp.inSyncWithHV = kBelowBaseline;
    m_uaProp.packageStatus = kPackagesInvalid;
    SetPackageCacheStatus();
    SetCacheStatus();

    m_pEvent->DebugLvl(kFn, 1, job,
                       "Sending cache operation [%s] with operation code [%d] request for client "
                       "[%s]",
                       QDUpdateCache::GetCacheOperationName(CacheOp_AkamaiDownload).c_str(),
                       static_cast<int>(CacheOp_AkamaiDownload), clientName.c_str());
    using UpdatePatches::CacheSyncRsp;
    CacheSyncRsp reply;
    if (!m_pServer || !m_pServer->SendAndReceiveCacheMsg(&request, &reply)) {
        // The update server stays with the agent: the next request, or the agent's end, drops it.
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Cache operation AkamaiDownload failed for client [%s]. Error code: "
                           "[%d]. Error: [%s]",
                           clientName.c_str(),
                           static_cast<int>(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0)),
                           reply.GetStringOr(CacheSyncRsp::kErrorStr).c_str());
        return false;
    }
    const int errorCode = static_cast<int>(reply.GetIntOr(CacheSyncRsp::kErrorCode, 0));
    if (errorCode == 0) {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Cache operation AkamaiDownload sent successfully to client [%s]",
                           clientName.c_str());
    } else {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Error occurred during cache operation AkamaiDownload for client [%s]. "
                           "Error code: [%d]. Error: [%s]",
                           clientName.c_str(), errorCode,
                           reply.GetStringOr(CacheSyncRsp::kErrorStr).c_str());
    }
    m_pServer.reset();
    return errorCode == 0;
}
