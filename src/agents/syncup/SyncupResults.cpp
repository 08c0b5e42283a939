// The results pass of a sync-up run: the failed items into the caller's texts and lists, each
// remote cache's sync state into its job sync status and its agent row (a failed baseline's cache
// as not compared), and the drop of the job's cached baseline replies at the central server.
#include <algorithm>
#include <string>

#include "platform/db/DBStatus.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/msg/classes/UpdatePatchesCacheOp.h"
#include "platform/suite/events/EvEvent.h"
#include "platform/version/SPVersion.h"
#include "src/agents/cacherequest/SyncupScope.h"
#include "src/agents/syncup/CentralServerSession.h"
#include "src/agents/syncup/SyncupDispatch.h"
#include "src/db/tables/PatchUpdateAgentInfo.h"
#include "src/download/datamanager/CPatchDataManagerHV.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/records/BaselineStatus.h"
#include "src/shared/records/JobEventIds.h"

namespace {

constexpr const char* kFunction = "[SyncupUpdateAgents]";
constexpr int kClassicSyncFlag = 1;
constexpr int kClearCachedBaselineOp = 11;

// What a failed item of a sync run adds after the client name.
std::string SideText(const SyncupUA& item) {
    switch (item.sideType) {
        case SideServicePackOS: {
            _SPVersion sp;
            item.agent->getSPToBeSynced(sp);
            const char* osName = GetOSNameFromId(item.agent->getOSId());
            return "[" + sp.ToFullStr(true) + ":" + (osName != nullptr ? osName : "") + "]";
        }
        case SideApplianceMedia:
            return "QDAppliance";
        case SideAdditionalMedia:
            return "QDAdditionalMedia";
        default:
            return "";
    }
}

// The item's part of the run's report: what the remote cache's answer counted (and what its
// request covered, only when an answer counted it), and why the item failed.
void ReportItem(SyncupRun& run, int clientId, const SyncupUA& item) {
    const std::string name = item.agent ? item.agent->GetUAClientName() : std::string();
    SyncupCacheOutcome* outcome = SyncupOutcomeOf(run, static_cast<uint64_t>(clientId), name);
    if (outcome == nullptr)
        return;
    if (item.filesSent >= 0 || item.filesDeleted >= 0) {
        upd::agents::AddScope(outcome->scope, item.scope);
        ++outcome->answers;
        outcome->filesSent += std::max<int64_t>(item.filesSent, 0);
        outcome->filesDeleted += std::max<int64_t>(item.filesDeleted, 0);
    }
    if (item.succeeded)
        return;
    outcome->failed = true;
    std::string reason =
        item.failureReason.empty() ? "the item did not run (see the log)" : item.failureReason;
    if (run.sync && item.agent) {
        const std::string side = SideText(item);
        if (!side.empty())
            reason = side + " " + reason;
    }
    outcome->reasons.push_back(std::move(reason));
}

// One item's part of the results; the item is released by the caller.
void CollectItem(SyncupRun& run, int32_t mapClientId, const SyncupUA& item) {
    const int clientId = item.agent ? item.agent->GetUAClientId() : mapClientId;
    ReportItem(run, clientId, item);
    if (item.succeeded)
        return;
    run.result = false;
    std::string entry = item.agent ? item.agent->GetUAClientName() : std::string();
    if (run.sync) {
        run.inSync[static_cast<uint64_t>(clientId)] = false;
        if (item.agent)
            entry += SideText(item);
    } else {
        run.failedBaselines.insert(static_cast<uint64_t>(clientId));
        if (run.failedClients != nullptr)
            run.failedClients->push_back(static_cast<uint64_t>(clientId));
    }
    if (entry.empty() || run.failedItems == nullptr)
        return;
    if (!run.failedItems->empty())
        *run.failedItems += ", ";
    *run.failedItems += entry;
}

// Writes the cache's InSyncWithHV row.
void WriteInSyncState(EvDebug& log, uint64_t clientId, int baseline) {
    const char* name = QDUpdateAgent::GetBaselineStatusName(baseline);
    PatchUpdateAgentInfo table(nullptr);
    table.setWhere("clientId = %d", static_cast<int>(clientId));
    const int rc = table.rowUpdate("InSyncWithHV = %d", baseline);
    if (rc == platform::db::DB_NODATA)
        // The row went while the run worked (the cache was removed): nothing was set.
        log.Debug(kFunction,
                  "No updateAgent row with clientId [%lu]: [inSyncWithHV] flag not set to [%s]",
                  static_cast<unsigned long>(clientId), name);
    else if (rc != platform::db::DB_SUCCESS)
        log.Debug(kFunction,
                  "Failed to set [inSyncWithHV] flag for updateAgent with clientId [%lu] to [%s]",
                  static_cast<unsigned long>(clientId), name);
    else
        log.DebugLvl(kFunction, 1,
                     "Successfully set [inSyncWithHV] flag for updateAgent with clientId [%lu]  "
                     "to [%s]",
                     static_cast<unsigned long>(clientId), name);
}

// Writes the cache's job sync status and its InSyncWithHV row after a sync.
void WriteCacheState(SyncupRun& run, nPatchDownload::CPatchDataManagerHV* manager,
                     uint64_t clientId, bool inSync) {
    int status = inSync ? upd::events::kEventInSync : upd::events::kEventNotInSync;
    int flag = kClassicSyncFlag;
    const int baseline = inSync                                ? MATCH_BASELINE
                         : run.notCompared.count(clientId) > 0 ? BASELINE_UNKNOWN
                                                               : BELOW_BASELINE;
    if (manager != nullptr)
        manager->SetRCSyncStatus(static_cast<int>(run.jobId), static_cast<int>(clientId), &status,
                                 &flag);
    WriteInSyncState(*run.log, clientId, baseline);
}

void WriteCacheStates(SyncupRun& run) {
    EvDebug& log = *run.log;
    nPatchDownload::CPatchDebug sink(log);
    int status = 0;
    nPatchDownload::CPatchDataManagerHV manager(sink, status);
    if (status != 0)
        log.Debug(kFunction, "The patch data manager reports status [%d]", status);
    for (const auto& [clientId, inSync] : run.inSync)
        WriteCacheState(run, &manager, clientId, inSync);

    // A notice to the central server's service, which the run goes on without.
    const platform::log::BestEffortStep notice;
    if (QDUpdateAgent::sendClearCachedBaseline(run.jobId))
        log.DebugLvl(kFunction, 1, "Successfully cleared cached baseline responses.");
    else
        log.Debug(kFunction, "Cannot clear cached baseline responses.");
}

}  // namespace

SyncupCacheOutcome* SyncupOutcomeOf(SyncupRun& run, uint64_t clientId, const std::string& name) {
    if (run.report == nullptr)
        return nullptr;
    for (SyncupCacheOutcome& outcome : *run.report) {
        if (outcome.clientId == clientId) {
            if (outcome.clientName.empty())
                outcome.clientName = name;
            return &outcome;
        }
    }
    SyncupCacheOutcome& added = run.report->emplace_back();
    added.clientId = clientId;
    added.clientName = name;
    return &added;
}

void CollectSyncupResults(SyncupRun& run) {
    for (auto& [clientId, items] : run.items) {
        for (auto& item : items) {
            if (item)
                CollectItem(run, clientId, *item);
            item.reset();  // the agent goes with its item
        }
    }
    run.items.clear();
    if (run.sync) {
        WriteCacheStates(run);
        return;
    }
    // A baseline that succeeded wrote what it found; one that failed leaves the cache not
    // compared, whatever an earlier baseline found.
    for (const uint64_t clientId : run.failedBaselines)
        WriteInSyncState(*run.log, clientId, BASELINE_UNKNOWN);
}

bool QDUpdateAgent::sendClearCachedBaseline(uint64_t jobId) {
    static const char* const kClearFunction = "sendClearCachedBaseline";
    EvEvent log(static_cast<long>(jobId));
    auto server = upd::agents::MakeCentralServerSession(jobId, log, kClearFunction);
    if (!server)
        return false;
    UpdatePatches::CacheOpReq request;
    request.SetUInt64(UpdatePatches::CacheOpReq::kJobId, jobId);
    request.SetInt(UpdatePatches::CacheOpReq::kOpCode, kClearCachedBaselineOp);
    UpdatePatches::CacheSyncRsp reply;
    // A reply that carries an error code is a refusal, not a confirmation.
    const bool exchanged = server->SendAndReceiveCacheMsg(&request, &reply);
    if (!exchanged || reply.GetIntOr(UpdatePatches::CacheSyncRsp::kErrorCode, 0) != 0) {
        const std::string text = reply.GetStringOr(UpdatePatches::CacheSyncRsp::kErrorStr);
        log.DebugLvl(kClearFunction, 1,
                     "sendClearCachedBaseline Failed Error code: [%d]. Error: [%s]",
                     static_cast<int>(reply.GetIntOr(UpdatePatches::CacheSyncRsp::kErrorCode, 0)),
                     text.c_str());
        return false;
    }
    return true;
}
