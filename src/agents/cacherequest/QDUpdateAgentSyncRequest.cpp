// The cache sync request of a remote cache (operation SyncCacheNew) and the members that the
// baseline and content-delivery requests share with it: the common fields of a cache operation
// request, storing what the remote cache holds (PatchMultiCache), deriving the baseline from a
// reply's counts and writing it. The request travels through an update server made for the
// central server, which carries it to the remote cache over a TLS session.
#include <list>
#include <new>
#include <string>
#include <vector>

#include "platform/base/ClientIds.h"
#include "platform/base/ReleaseLayout.h"
#include "platform/msg/classes/EVGuiContentConfig.h"
#include "platform/msg/classes/UpdatePatchesAppliance.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/msg/classes/UpdatePatchesFiles.h"
#include "platform/msg/classes/UpdatePatchesVersions.h"
#include "platform/suite/clients/ClientProperties.h"
#include "platform/suite/clients/DemangleHostName.h"
#include "platform/suite/clients/QDClient.h"
#include "platform/suite/clients/QDGlobalParam.h"
#include "platform/version/FullVersion.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/agents/cacherequest/SyncupRoute.h"
#include "src/agents/cacherequest/SyncupScope.h"
#include "src/agents/sides/ServicePackOrder.h"
#include "src/cache/QDUpdateCache.h"
#include "src/db/lookups/RemoteCacheContent.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/records/BaselineStatus.h"

using platform::base::IsOlderRelease;

using EVGui::PatchUAContentConfig;
using EVGui::PatchUAContentConfigs;
using UpdatePatches::CacheOpReq;
using UpdatePatches::CacheSyncRsp;
using UpdatePatches::FilesForRel;
using UpdatePatches::RemClientInfo;
using UpdatePatches::RemoteCacheInfo;

namespace {

using platform::base::kCentralServerClientId;
// Package selection kinds of a content entry: no packages, the listed packages.
constexpr int64_t kNoPackages = 0;
// With this kind an entry counts only if its package list is not empty. Kinds other than 0 and 2
// are taken without a look at the list.
constexpr int64_t kListedPackages = 2;
// Folder below the remote cache's own path that takes the additional media when no path is stored
// for that client.
constexpr const char* kAdditionalSyncFolder = "QDAdditionalSyncMedia";

// The SPVersion part of a request entry for a service pack.
UpdatePatches::SPVersion SPVersionOf(const _SPVersion& sp) {
    UpdatePatches::SPVersion version;
    version.SetInt(UpdatePatches::SPVersion::kSPNumber, sp.getMajorNum());
    version.SetInt(UpdatePatches::SPVersion::kRevisionId, sp.getRevisionId());
    version.SetInt(UpdatePatches::SPVersion::kTransactionId, sp.getTransactionId());
    return version;
}

}  // namespace

// Looks up the path under a key that carries the client name, so a client "rc1" is read from
// "AdditionalSyncMediaPath@rc1". It returns 1 when the property was read and 0 when not, the
// reverse of getProperty, where 0 means success. A failed read leaves path as the caller passed
// it, and a property stored empty still returns 1, so a caller that needs a usable path has to
// test path itself.
int QDUpdateAgent::GetUAAdditonalSyncMediaPath(std::string clientName, std::string& path) {
    static const char* const kFn = "GetUAAdditonalSyncMediaPath";
    EvDebug log;
    const std::string property = std::string("AdditionalSyncMediaPath") + "@" + clientName;
    log.DebugLvl(kFn, 10,
                 "Getting additional sync media path for client [%s] from VtGlobalParam table "
                 "using property [%s]",
                 clientName.c_str(), property.c_str());
    std::string value;
    const bool read = QDGlobalParam::getProperty(property, value) == 0;
    if (read)
        path = value;
    log.DebugLvl(kFn, 10, "Additonal sync media path for cleint [%s] is [%s]", clientName.c_str(),
                 path.c_str());
    return read ? 1 : 0;
}

// Makes the update server in m_pServer and fills the fields common to the cache operations; the
// caller adds the operation code and the content lists afterwards. True means that m_pServer is
// set and ready for the send. All failures return before the first field of the request is
// written, so the request is then unchanged.
bool QDUpdateAgent::SetCacheRequest(SyncupUA* item, CacheOpReq& request) {
    static const char* const kFn = "SetCacheRequest";
    const long job = static_cast<long>(m_jobId);
    if (item == nullptr) {
        m_pEvent->DebugLvl(kFn, 0, job, "No sync-up work item given");
        return false;
    }
    // Stands in when the work item carries no properties of the central cache, so the code below
    // can read hvProp without testing for null. It has to live as long as the reference bound to
    // it.
    const CacheProp noCentralProp;
    const CacheProp& hvProp = item->hvCacheProp ? *item->hvCacheProp : noCentralProp;

    const QDClient remote(m_uaProp.clientId);
    const QDClient central(kCentralServerClientId);
    const int remoteClientId = remote.getClientId();
    std::string hvMangled;
    central.getNetworkHostnameMangled(hvMangled);
    std::string rcMangled;
    remote.getNetworkHostnameMangled(rcMangled);
    // The request goes to the central server's own session service, which passes it on to the
    // remote cache, unless the run reaches the remote cache itself.
    const std::string target = SyncupRouteTarget(item->route, hvMangled, rcMangled);
    if (item->route.direct)
        m_pEvent->DebugLvl(kFn, 1, job, "Sending the cache request to the remote cache at [%s]",
                           target.c_str());

    // The previous server is released before the new one is made. If the constructor throws,
    // m_pServer therefore stays null, and the single null test below covers both that case and a
    // failed allocation.
    m_pServer.reset();
    try {
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            hvMangled.c_str(), 1, target.c_str(), 1, nullptr, item->jobId, 1, false));
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl(kFn, 0, job, "Cannot make the update server: %s", e.what());
    }
    if (!m_pServer) {
        m_pEvent->DebugLvl(kFn, 0, job, "Failed to allocate memory");
        return false;
    }

    // The order matters: the binary set ID has to be read first because the OS ID is derived from
    // it. The results of these lookups are not tested, so a value that a lookup leaves alone goes
    // into the request as 0.
    int releaseId = 0;
    int bsId = 0;
    int osId = 0;
    bool isUnix = false;
    remote.getReleaseId(releaseId);
    ClientProperties(remoteClientId).getBinarySetID(bsId);
    m_pServer->GetOsIdFromBSId(bsId, osId, isUnix);
    RemClientInfo clientInfo;
    clientInfo.SetString(RemClientInfo::kHostName, rcMangled);
    clientInfo.SetString(RemClientInfo::kCachePath, GetUACachePath());
    clientInfo.SetInt(RemClientInfo::kClientId, remoteClientId);
    clientInfo.SetInt(RemClientInfo::kBinarySetId, bsId);
    clientInfo.SetInt(RemClientInfo::kOsId, osId);
    clientInfo.SetInt(RemClientInfo::kReleaseId, releaseId);

    RemoteCacheInfo cacheInfo;
    std::string hvHost, hvClient, rcHost, rcClient;
    DemangleHostName(hvMangled, hvHost, hvClient);
    cacheInfo.SetString(RemoteCacheInfo::kHVCachePath, hvProp.m_cachePath);
    cacheInfo.SetString(RemoteCacheInfo::kHVMangledHostName, hvMangled);
    cacheInfo.SetString(RemoteCacheInfo::kHVHostName, hvHost);
    cacheInfo.SetString(RemoteCacheInfo::kHVClientName, hvClient);
    DemangleHostName(rcMangled, rcHost, rcClient);

    // The additional-media paths are left out only for an additional-media side that is not to
    // be synced here: switched off centrally, or a remote cache that syncs on its own.
    const bool additionalMedia = hvProp.m_flag && !IsAutoSyncEnabled();
    // For a side other than additional media the second half is true, so both paths are sent
    // whatever the central switch says. For the additional-media side they are sent only with the
    // switch on and automatic sync off.
    if (additionalMedia || item->sideType != SideAdditionalMedia) {
        const std::string clientName = GetUAClientName();
        std::string rcAdditional;
        // The return value is not needed: the test for an empty path catches a property that could
        // not be read as well as one that is stored empty.
        GetUAAdditonalSyncMediaPath(clientName, rcAdditional);
        if (rcAdditional.empty()) {
            m_pEvent->DebugLvl(
                kFn, 2, job,
                "Additonal sync media path is not set in VtGlobalparam for remote cache [%s]",
                clientName.c_str());
            // A cache path of "/opt/cache" gives "/opt/cache/QDAdditionalSyncMedia".
            rcAdditional = GetUACachePath() + "/" + kAdditionalSyncFolder;
        }
        // The remote cache's binary set decides the path style, not the machine this runs on. The
        // step also matters for the default path, which is joined with "/" on either platform.
        if (isUnixBsId(bsId))
            UnixPath(rcAdditional);
        else
            WinPath(rcAdditional);
        m_pEvent->DebugLvl(kFn, 2, job,
                           "Using [%s] as additonal sync media path for remote cache [%s]",
                           rcAdditional.c_str(), clientName.c_str());
        cacheInfo.SetString(RemoteCacheInfo::kHVAdditionalMediaPath, hvProp.m_text1);
        cacheInfo.SetString(RemoteCacheInfo::kRCAdditionalMediaPath, rcAdditional);
    }

    cacheInfo.SetString(RemoteCacheInfo::kRCCachePath, GetUACachePath());
    cacheInfo.SetString(RemoteCacheInfo::kRCMangledHostName, rcMangled);
    cacheInfo.SetString(RemoteCacheInfo::kRCHostName, rcHost);
    cacheInfo.SetString(RemoteCacheInfo::kRCClientName, rcClient);
    // The request carries the job ID of the work item, while the agent's own m_jobId serves only
    // the log lines in this method.
    request.SetUInt64(CacheOpReq::kJobId, item->jobId);
    request.SetObject(CacheOpReq::kRemClientInfo, clientInfo);
    request.SetInt(CacheOpReq::kNewDownload, GetIsUsingNewDownload() ? 1 : 0);
    request.SetInt(CacheOpReq::kCallerType, static_cast<int>(item->callerType));
    request.SetString(CacheOpReq::kRequestText, item->requestText);
    // The field is a list, but one request describes exactly one remote cache.
    request.SetObjectList(CacheOpReq::kRemoteCacheInfo, std::vector<RemoteCacheInfo>{cacheInfo});
    return true;
}

// Turns the configured content entries into the release list of a request, dropping those that are
// not to be synced. Having no configuration is not an error: the result is true and the list is
// unchanged. After false the list may already hold the entries handled before the failing one, so
// it must not be used. The caller passes its own name in fn so that the log lines appear under it.
bool QDUpdateAgent::MakeRequestReleaseList(const char* fn, std::vector<FilesForRel>& list) {
    const long job = static_cast<long>(m_jobId);
    const auto* entries = m_contentConfigs.GetObjectList(PatchUAContentConfigs::kConfigs);
    if (entries == nullptr)
        return true;
    for (const CNMessageBase& item : *entries) {
        const PatchUAContentConfig entry(item);
        const int64_t releaseId = entry.GetIntOr(PatchUAContentConfig::kRelId, 0);
        // This test comes first and holds whatever the switch below says, so enabling updates of
        // older releases does not bring back a release refused here. An entry without a release ID
        // is tested as 0.
        if (IsOlderRelease(releaseId))
            continue;
        // With the switch off only the remote cache's own release is kept. If that is 11, an entry
        // for 12 is dropped and one for 11 goes on to the package test.
        if (!m_enableSyncupOfOlderRelUpdates &&
            releaseId != static_cast<int64_t>(m_uaProp.releaseId))
            continue;
        // A missing selection reads as 0, which equals kNoPackages, so an entry that says nothing
        // about packages is skipped.
        const int64_t syncPackages = entry.GetIntOr(PatchUAContentConfig::kSyncPackages, 0);
        const int64_t osId = entry.GetIntOr(PatchUAContentConfig::kOsId, 0);
        // Kind 0 is skipped whatever the list holds, and kind 2 is skipped when its list is empty.
        // Kind 1 with an empty list is kept.
        if (syncPackages == kNoPackages ||
            (syncPackages == kListedPackages &&
             entry.GetStringOr(PatchUAContentConfig::kPkgList).empty())) {
            m_pEvent->DebugLvl(fn, 2, job,
                               "Skipping RelId:[%d], OS:[%lu] of the syncup, syncPackages [%d]",
                               static_cast<int>(releaseId), static_cast<unsigned long>(osId),
                               static_cast<int>(syncPackages));
            continue;
        }
        // One failed insert ends the whole run, so that no request goes out that silently lacks a
        // configured release.
        if (!findAndInsertInFileForRelList(entry, &list)) {
            m_pEvent->DebugLvl(fn, 0, job, "Failed to insert RelId:[%d], OS:[%lu] in the list",
                               static_cast<int>(releaseId), static_cast<unsigned long>(osId));
            return false;
        }
    }
    return true;
}

// Runs one cache operation from start to end: common fields, content for the item's side, the
// exchange, then storing what was sent. False can mean that nothing was sent, that the exchange
// failed, or that the remote cache was served but the local rows could not be stored. True can
// also mean that there was nothing to send, in which case the reply is unchanged.
bool QDUpdateAgent::SendCacheRequest(CacheOpcode opcode, CacheProp* hvCacheProp,
                                     QDUpdateAgent* /*agent*/, QDClient* remoteClient,
                                     CacheSyncRsp* reply, SyncupUA* item) {
    static const char* const kFn = "[SendCacheRequest]";
    const long job = static_cast<long>(m_jobId);
    if (remoteClient == nullptr || reply == nullptr || item == nullptr) {
        m_pEvent->DebugLvl(kFn, 0, job, "No remote client, reply or work item given");
        return false;
    }
    CacheOpReq request;
    if (!SetCacheRequest(item, request)) {
        m_pEvent->DebugLvl(kFn, 1, job, "Failed to set CacheOpReq");
        return false;
    }
    std::string clientName;
    remoteClient->getName(clientName);
    const int remoteClientId = remoteClient->getClientId();
    int hvReleaseId = 0;
    QDClient(kCentralServerClientId).getReleaseId(hvReleaseId);

    std::vector<FilesForRel> releases;
    m_pEvent->DebugLvl(kFn, 1, job,
                       "Traversing through the configured OS list for the syncup and preparing "
                       "the final OS list for the update syncup..");
    // Only the service pack side lists releases. For the other sides the list stays empty, and the
    // request then carries an empty release list.
    if (item->sideType == SideServicePackOS) {
        m_pEvent->DebugLvl(kFn, 1, job, "Syncing Media files for client [%s]", clientName.c_str());
        if (!MakeRequestReleaseList(kFn, releases))
            return false;
    }

    // Holds the entries exactly as they go out. The same list is stored after a successful
    // exchange, so the rows match the request, including the service pack details added below.
    std::list<FilesForRel> sent;
    if (GetIsUsingNewDownload()) {
        m_pEvent->DebugLvl(kFn, 2, job,
                           "Using new download software, add feature release folder names in the "
                           "sync request");
        const FullVersion spToSync(m_spToBeSynced);
        for (const FilesForRel& release : releases) {
            const int releaseId = static_cast<int>(release.GetIntOr(FilesForRel::kRelId, 0));
            m_pEvent->DebugLvl(kFn, 2, job, "Processing Release ID [%d]", releaseId);
            // Only the entry for the central server's own release gets the service pack details.
            // If the central server is at release 16, an entry for 15 is passed on as it is and
            // the one for 16 is extended.
            if (releaseId != hvReleaseId) {
                sent.push_back(release);
                continue;
            }
            m_pEvent->DebugLvl(kFn, 2, job, "Processing HV release");
            FilesForRel entry(release);
            const std::string folder = m_spToBeSynced.getSPFolderNameStr();
            entry.SetObject(FilesForRel::kSPVersion, SPVersionOf(m_spToBeSynced));
            entry.SetString(FilesForRel::kSPFolderName, folder);
            // The level is 0 only when the service pack to sync ranks above the item's hvVersion.
            // An equal comparison gives 1, as does a lower one.
            entry.SetInt(
                FilesForRel::kHVSPLevel,
                upd::agents::CompareServicePacks(spToSync, item->hvVersion,
                                                 FullVersion::eCompareSPTransactionUPNumber) > 0
                    ? 0
                    : 1);
            sent.push_back(entry);
            m_pEvent->DebugLvl(kFn, 2, job, "Added SP [%s] to list", folder.c_str());
        }
    } else {
        m_pEvent->DebugLvl(kFn, 2, job,
                           "Old download software module is used, no need to add feature release "
                           "folder names in request");
        sent.assign(releases.begin(), releases.end());
    }

    request.SetInt(CacheOpReq::kOpCode, static_cast<int>(opcode));
    // The switch is read from the parameter here, whereas SetCacheRequest reads it from the work
    // item. A null parameter counts as switched off.
    const bool additionalSwitch = hvCacheProp != nullptr && hvCacheProp->m_flag;
    request.SetInt(CacheOpReq::kAdditionalMedia,
                   item->sideType == SideAdditionalMedia && additionalSwitch ? 1 : 0);
    request.SetObjectList(CacheOpReq::kFilesForRel, sent);
    // The scope is recorded before the send, so the releases stay in item->scope even if the
    // exchange fails afterwards.
    for (const FilesForRel& entry : sent)
        upd::agents::AddScope(item->scope, {upd::agents::ScopeOf(entry)});

    if (item->sideType == SideApplianceMedia) {
        m_pEvent->DebugLvl(kFn, 1, job, "Syncing Appliance files for client [%s]",
                           clientName.c_str());
        const auto* oses =
            item->applianceOSList.GetObjectList(UpdatePatches::QDApplianceOSInfoList::kOSInfoList);
        // No appliance OS means there is nothing to sync, which counts as success. The return
        // comes before the send, so the reply gets no counts, packageStatus is not touched and the
        // server made by SetCacheRequest stays in m_pServer.
        if (oses == nullptr || oses->empty()) {
            m_pEvent->DebugLvl(kFn, 1, job,
                               "Remote software cache [%s] does not have appliance client",
                               clientName.c_str());
            return true;
        }
        request.SetObject(CacheOpReq::kApplianceOSList, item->applianceOSList);
    }

    m_pEvent->DebugLvl(kFn, 1, job,
                       "Sending cache operation [%s] with operation code [%d] request for client "
                       "[%s]",
                       QDUpdateCache::GetCacheOperationName(opcode).c_str(),
                       static_cast<int>(opcode), clientName.c_str());
    // m_pServer cannot be null here because SetCacheRequest returned true. A false result means
    // that the exchange itself failed; an error reported by an answered request is tested
    // separately below.
    if (!m_pServer->SendAndReceiveCacheMsg(&request, reply)) {
        // The update server stays: the next request or the agent's end releases it.
        m_pEvent->DebugLvl(
            kFn, 1, job, "Cache operation failed for client [%s]. Error code: [%d]. Error: [%s]",
            clientName.c_str(), static_cast<int>(reply->GetIntOr(CacheSyncRsp::kErrorCode, 0)),
            reply->GetStringOr(CacheSyncRsp::kErrorStr).c_str());
        return false;
    }
    // The exchange is complete, so the server is released whether or not the reply reports an
    // error. Storing the releases later makes another server in the same member.
    m_pServer.reset();
    // An exchange that went through can still carry an error from the operation. A reply without
    // an error code reads as 0 and counts as success.
    const int errorCode = static_cast<int>(reply->GetIntOr(CacheSyncRsp::kErrorCode, 0));
    if (errorCode != 0) {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Error occurred during cache operation for client [%s]. Error code: "
                           "[%d]. Error: [%s]",
                           clientName.c_str(), errorCode,
                           reply->GetStringOr(CacheSyncRsp::kErrorStr).c_str());
        return false;
    }
    m_pEvent->DebugLvl(kFn, 1, job, "Cache operation successful for client [%s] File Type [%d]",
                       clientName.c_str(), static_cast<int>(item->sideType));
    m_pEvent->DebugLvl(kFn, 1, job, "Number of files sent in this sync operation: %lu",
                       static_cast<unsigned long>(reply->GetIntOr(CacheSyncRsp::kFilesSent, 0)));
    m_pEvent->DebugLvl(kFn, 1, job, "Number of files deleted in this sync operation: %lu",
                       static_cast<unsigned long>(reply->GetIntOr(CacheSyncRsp::kFilesDeleted, 0)));
    // Set as soon as the operation has succeeded and before anything is stored, so it stays 1 even
    // if storing fails and the method returns false.
    m_uaProp.packageStatus = 1;

    bool result = true;
    // Each of the two sides has its own table to bring up to date. The additional-media side has
    // nothing to store, so its result stays true.
    if (item->sideType == SideServicePackOS) {
        if (!SetCacheSpAndLooseUpdate(&sent)) {
            m_pEvent->DebugLvl(kFn, 1, job, "Failed to set patchmulticache entries for UA [%s]",
                               clientName.c_str());
            result = false;
        } else {
            m_pEvent->DebugLvl(kFn, 1, job,
                               "Successfully set patchmulticache entries for associated release "
                               "and os for UA [%s]",
                               clientName.c_str());
        }
    } else if (item->sideType == SideApplianceMedia) {
        if (!SetPatchApplianceOSValidity(remoteClientId, 1, item->applianceOSList)) {
            m_pEvent->DebugLvl(kFn, 1, job, "Failed to set PatchApplianceOS entries for UA [%s]",
                               clientName.c_str());
            result = false;
        } else {
            m_pEvent->DebugLvl(kFn, 1, job, "Successfully set PatchApplianceOS entries UA [%s]",
                               clientName.c_str());
        }
    }
    return result;
}

// Stores the given releases as the content of this remote cache, through an update server of its
// own. Whatever server m_pServer held before is released, so a caller must not count on it
// afterwards. A null list is refused, but an empty one is passed on to the update server like any
// other.
bool QDUpdateAgent::SetCacheSpAndLooseUpdate(std::list<FilesForRel>* files) {
    static const char* const kFn = "[SetCacheSpAndLooseUpdate]";
    const long job = static_cast<long>(m_jobId);
    if (files == nullptr) {
        // No list is not an empty one: the stored rows stay as they are.
        m_pEvent->DebugLvl(kFn, 0, job, "No list of releases given for remote cache [%s]",
                           m_uaProp.clientName.c_str());
        return false;
    }
    m_pServer.reset();
    try {
        // The two flags are passed as the masked bit values and not as 0 or 1: platformTypes 6
        // gives 4 and 2, while platformTypes 1 gives 0 for both. The host names come from the
        // agent's members instead of being looked up again as in SetCacheRequest.
        m_pServer.reset(new (std::nothrow) CQDPatchesUpdateDBServer(
            m_hvHostName.c_str(), 1, m_uaProp.netHostName.c_str(),
            static_cast<int>(m_uaProp.platformTypes & 4), nullptr, m_jobId,
            static_cast<int>(m_uaProp.platformTypes & 2), false));
    } catch (const std::exception& e) {
        m_pEvent->DebugLvl(kFn, 0, job, "Cannot make the update server: %s", e.what());
    }
    if (!m_pServer) {
        m_pEvent->DebugLvl(kFn, 0, job, "Failed to allocate memory");
        return false;
    }
    const bool stored = m_pServer->SetMultiCacheInfoForUANew(m_uaProp.clientId, files);
    if (stored)
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Successfully populated PatchMultiCache table for remote cache [%s]",
                           m_uaProp.clientName.c_str());
    else
        m_pEvent->DebugLvl(kFn, 1, job, "Failed to populate PatchMultiCache table for [%s]",
                           m_uaProp.clientName.c_str());
    // Released after success and failure alike, so m_pServer is null whenever a store was
    // attempted.
    m_pServer.reset();
    return stored;
}

// Derives the baseline from the two file counts and keeps it in m_uaProp only; SetCacheStatus has
// to be called afterwards to write it to the database. The reply must come from a request that was
// answered without error, because missing counts read as 0 and would give a matched baseline.
void QDUpdateAgent::SetBaselineFromSyncRsp(CacheSyncRsp* reply) {
    static const char* const kFn = "SetBaselineFromSyncRsp";
    const long job = static_cast<long>(m_jobId);
    if (reply == nullptr) {
        // Without a reply nothing is known: the baseline must not read as matched.
        m_pEvent->DebugLvl(kFn, 0, job, "No reply given, the baseline of remote cache [%s] is kept",
                           m_uaProp.clientName.c_str());
        return;
    }
    const int64_t toSend = reply->GetIntOr(CacheSyncRsp::kFilesSent, 0);
    const int64_t toDelete = reply->GetIntOr(CacheSyncRsp::kFilesDeleted, 0);
    // Either count alone is enough. With 0 files to send and 3 to delete the cache still holds
    // files it should not have, so it is below the baseline.
    if (toSend != 0 || toDelete != 0) {
        m_uaProp.inSyncWithHV = BELOW_BASELINE;
        m_uaProp.packageStatus = 0;
        m_pEvent->DebugLvl(kFn, 1, job,
                           "There are non-zero files to sync (send [%lu], delete [%lu]) with "
                           "remote cache [%s]. Cache status will be BELOW_BASELINE",
                           static_cast<unsigned long>(toSend), static_cast<unsigned long>(toDelete),
                           m_uaProp.clientName.c_str());
        return;
    }
    // Both fields change together on either path, so packageStatus is 1 exactly when the counts
    // gave a matched baseline.
    m_uaProp.inSyncWithHV = 1;  // MATCH_BASELINE
    m_uaProp.packageStatus = 1;
    m_pEvent->DebugLvl(kFn, 1, job,
                       "There are no update files to send/delete to remote cache [%s]. Update "
                       "Cache status will be MATCH_BASELINE",
                       m_uaProp.clientName.c_str());
}

// Writes the baseline held in m_uaProp to the agent's row, so it has to run after the value has
// been set. Only InSyncWithHV is written, not packageStatus. On failure the value in memory is
// kept and differs from what the table holds.
bool QDUpdateAgent::SetCacheStatus() {
    static const char* const kFn = "SetCacheStatus";
    const long job = static_cast<long>(m_jobId);
    PatchUpdateAgentInfo table(nullptr);
    // The condition has to be set before the update, as it limits the change to the row of this
    // agent.
    table.setWhere("id = %d", m_uaProp.id);
    // A return value of 0 means success, so every other value is reported as a failure below.
    const int rc = table.rowUpdate("InSyncWithHV = %d", m_uaProp.inSyncWithHV);
    const char* status = GetBaselineStatusName(m_uaProp.inSyncWithHV);
    if (rc != 0) {
        m_pEvent->DebugLvl(kFn, 1, job,
                           "Failed to set [inSyncWithHV] flag for updateAgent [%s] with ID [%d] to "
                           "[%s]",
                           m_uaProp.clientName.c_str(), m_uaProp.id, status);
        return false;
    }
    m_pEvent->DebugLvl(kFn, 1, job,
                       "Successfully set [inSyncWithHV] flag for updateAgent [%s] with ID [%d] to "
                       "[%s]",
                       m_uaProp.clientName.c_str(), m_uaProp.id, status);
    return true;
}
