/*
 * Keeps four maps keyed by job and client, all guarded by csBaselineListLock, through which the
 * steps of a job pass data to one another. The setters copy the caller's data in and the getters
 * copy it out, so no caller holds a reference into a map. Delta lists also carry shared ownership
 * of the lock objects their entries name. A job's keys stay until ClearCachedBaselineList is
 * called with its id, apart from baselines, which can also be dropped one by one.
 */
#include "src/shared/jobs/JobRegistries.h"

#include <map>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/locks/QdCriticalSection.h"

namespace {

template <typename Value>
using Registry = std::map<JobClientStruct, Value>;

// The delta lists of one key with the lock objects their entries name.
struct StoredDeltaLists {
    DeltaFileListMap lists;
    DeltaListLocks locks;
};

// A copy of one delta list handed out together with the lock objects it may name.
struct HandedOutDeltaList {
    std::list<fileNode> list;
    DeltaListLocks locks;
};

// The registries of one sync-up job's steps and their one lock, built when the library is loaded.
QdCriticalSection csBaselineListLock;
// Split by OS family, so the same job and client can hold a Windows and a Unix set side by side.
Registry<StoredDeltaLists> deltaFileListWin;
Registry<StoredDeltaLists> deltaFileListUnix;
Registry<TransferFileListMap> RCSideFileTransferList;
Registry<UpdatePatches::CacheOpReq> g_UABaselineRespList;

// Drops every entry of the job from a registry, calling back for each before it goes.
template <typename Value, typename OnErase>
void EraseJob(Registry<Value>& registry, long long jobId, OnErase onErase) {
    // Walks the whole map, since only the job half of the key is given. The erase returns the next
    // valid iterator, so the loop steps forward itself only when it keeps an entry: for job 7, the
    // (job, client) keys (7,1), (7,2) and (8,1) leave just (8,1).
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->first.jobId == jobId) {
            // Called before the erase because the key reference points into the entry.
            onErase(it->first);
            it = registry.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

std::shared_ptr<std::list<fileNode>> GetDeltaList(int clientId, FullVersion version, int osId,
                                                  long long jobId) {
    EvDebug log;
    const bool unix = IsUnix(osId);
    QdCriticalSectionLock lock(&csBaselineListLock);
    const Registry<StoredDeltaLists>& registry = unix ? deltaFileListUnix : deltaFileListWin;
    const auto entry = registry.find(JobClientStruct(jobId, clientId));
    // An empty set of lists counts as none at all; a set that merely lacks the version is reported
    // separately below.
    if (entry == registry.end() || entry->second.lists.empty()) {
        if (unix)
            log.DebugLvl("GetDeltaList", 2,
                         "No unix delta list found for client = [%d], jobId [%lld]", clientId,
                         jobId);
        else
            log.DebugLvl("GetDeltaList", 2,
                         "No windows delta list found for client = [%d], jobId [%lld]", clientId,
                         jobId);
        return nullptr;
    }
    const auto list = entry->second.lists.find(version);
    if (list == entry->second.lists.end()) {
        log.DebugLvl("GetDeltaList", 2, "No delta list found for client = [%d], jobId [%lld]",
                     clientId, jobId);
        return nullptr;
    }
    log.DebugLvl("GetDeltaList", 2, "Delta list found for client = [%d], jobId [%lld]", clientId,
                 jobId);
    // A copy: the stored list dies with the next SetDeltaList or ClearCachedBaselineList, but
    // the lock objects its entries name stay alive with the copy.
    auto copy =
        std::make_shared<HandedOutDeltaList>(HandedOutDeltaList{list->second, entry->second.locks});
    // Aliasing constructor: the result points at the list but shares ownership of the whole
    // HandedOutDeltaList, so the copy's hold on the lock objects ends only with the last reference
    // to the list.
    return std::shared_ptr<std::list<fileNode>>(copy, &copy->list);
}

bool SetDeltaList(int clientId, long long jobId, int family, DeltaFileListMap* lists) {
    // Passes no lock objects, so when the lists are stored, those kept earlier for the key are
    // given up along with the old lists.
    return SetDeltaList(clientId, jobId, family, lists, {});
}

bool SetDeltaList(int clientId, long long jobId, int family, DeltaFileListMap* lists,
                  DeltaListLocks locks) {
    EvDebug log;
    // Null lists or another family, such as 0, fall through to the log line and still return true,
    // so the result does not tell whether anything was stored.
    if (lists != nullptr && (family == kDeltaFamilyWindows || family == kDeltaFamilyUnix)) {
        // Copied before the lock is taken, which keeps the locked part to a lookup and a swap.
        // Being declared ahead of the lock, it is also destroyed after it; by then it holds the
        // replaced lists, or nothing for a new key.
        StoredDeltaLists stored{*lists, std::move(locks)};
        QdCriticalSectionLock lock(&csBaselineListLock);
        Registry<StoredDeltaLists>& registry =
            family == kDeltaFamilyWindows ? deltaFileListWin : deltaFileListUnix;
        // The replaced lists (and their locks) are released after the registry lock is left.
        std::swap(registry[JobClientStruct(jobId, clientId)], stored);
    }
    log.DebugLvl("SetDeltaList", 2, "Set delta list for client = [%d] ostype [%d], jobId [%lld]",
                 clientId, family, jobId);
    return true;
}

bool GetTransferList(int clientId, long long jobId, nPatchDownload::RCSyncSide side,
                     std::list<fileNode>& out) {
    EvDebug log;
    const std::string versionText = side.version.formatted_str(FullVersion::eFormatFolderName);
    QdCriticalSectionLock lock(&csBaselineListLock);
    const auto entry = RCSideFileTransferList.find(JobClientStruct(jobId, clientId));
    if (entry != RCSideFileTransferList.end()) {
        if (const auto list = entry->second.find(side); list != entry->second.end()) {
            log.DebugLvl("GetTransferList", 2,
                         "Transfer list found for client = [%d], jobId [%lld], [%s:%d]", clientId,
                         jobId, versionText.c_str(), side.osId);
            out = list->second;
            return true;
        }
    }
    log.DebugLvl("GetTransferList", 2,
                 "No transfer list found for client = [%d], jobId [%lld], [%s:%d]", clientId, jobId,
                 versionText.c_str(), side.osId);
    return false;
}

bool SetTransferList(int clientId, long long jobId, TransferFileListMap* lists) {
    EvDebug log;
    if (lists != nullptr) {
        QdCriticalSectionLock lock(&csBaselineListLock);
        // Overwrites the whole map for the key, so sides absent from the new one are gone rather
        // than merged.
        RCSideFileTransferList[JobClientStruct(jobId, clientId)] = *lists;
    }
    log.DebugLvl("SetTransferList", 2, "Transfer list set for client = [%d], jobId [%lld]",
                 clientId, jobId);
    return true;
}

bool GetCachedBaselineForUA(int clientId, UpdatePatches::CacheOpReq& out, long long jobId) {
    EvDebug log;
    QdCriticalSectionLock lock(&csBaselineListLock);
    const auto entry = g_UABaselineRespList.find(JobClientStruct(jobId, clientId));
    if (entry == g_UABaselineRespList.end()) {
        log.DebugLvl("::GetCachedBaselineForUA", 2,
                     "No cached baseline for client = [%d], jobId [%lld]", clientId, jobId);
        return false;
    }
    log.DebugLvl("::GetCachedBaselineForUA", 2,
                 "Found cached baseline for client = [%d], jobId [%lld]", clientId, jobId);
    out = entry->second;
    return true;
}

bool AppendCachedBaselineList(int clientId, UpdatePatches::CacheOpReq& request, long long jobId) {
    EvDebug log;
    QdCriticalSectionLock lock(&csBaselineListLock);
    // Copies the request only if the key is new, so a cached baseline is not overwritten; to
    // replace one, call InvalidateCachedBaselineForUA first.
    const auto [entry, added] =
        g_UABaselineRespList.try_emplace(JobClientStruct(jobId, clientId), request);
    if (!added) {
        log.DebugLvl("::AppendCachedBaselineList", 2,
                     "Already existing client = [%d], jobId [%lld]", clientId, jobId);
        return false;
    }
    log.DebugLvl("::AppendCachedBaselineList", 2,
                 "Appened client [%d], jobId[%lld] to cached baseline list.", clientId, jobId);
    return true;
}

bool InvalidateCachedBaselineForUA(int clientId, long long jobId) {
    EvDebug log;
    QdCriticalSectionLock lock(&csBaselineListLock);
    // Erasing by key gives the number removed, 0 or 1, so a missing baseline passes without a log
    // line.
    if (g_UABaselineRespList.erase(JobClientStruct(jobId, clientId)) > 0) {
        log.DebugLvl("::InvalidateCachedBaselineForUA", 2,
                     "Invalidated cached baseline for client =  [%d], jobId [%lld]", clientId,
                     jobId);
    }
    return true;
}

bool ClearCachedBaselineList(long long jobId) {
    EvDebug log;
    // One lock spans all four sweeps, so another thread cannot find the job's baselines gone but
    // its delta lists still there.
    QdCriticalSectionLock lock(&csBaselineListLock);
    EraseJob(g_UABaselineRespList, jobId, [&](const JobClientStruct& key) {
        log.DebugLvl("::ClearCachedBaselineList", 2,
                     "Invalidated cached baseline for client =  [%d], jobId [%lld]", key.clientId,
                     static_cast<long long>(key.jobId));
    });
    EraseJob(RCSideFileTransferList, jobId, [&](const JobClientStruct& key) {
        log.DebugLvl("::ClearCachedBaselineList", 2,
                     "Invalidated Transfer List for client =  [%d], jobId [%lld]", key.clientId,
                     static_cast<long long>(key.jobId));
    });
    EraseJob(deltaFileListWin, jobId, [](const JobClientStruct&) {});
    EraseJob(deltaFileListUnix, jobId, [](const JobClientStruct&) {});
    log.DebugLvl("::ClearCachedBaselineList", 1, "Cleared cached baseline list for JobId[%lld]",
                 jobId);
    return true;
}
