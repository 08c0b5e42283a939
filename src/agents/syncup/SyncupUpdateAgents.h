// SyncupUpdateAgents: the one entry through which the central server brings its remote software
// caches ("update agents") in step with the central cache (a sync run), or asks each of them how
// far it is from it (a baseline run). It reads the agent rows, decides for each remote cache
// whether and how it takes part, builds the run's work items and hands them to the dispatch of the
// pool "PatchSyncUp", which runs them and writes the results back (SyncupRun.h).
//
// Runs may start on several threads at once; the selection and the building of the work items
// happen on the calling thread, the items on the shared pool.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/base/Export.h"
#include "src/agents/cacherequest/SyncupRecords.h"
#include "src/agents/contentdelivery/ContentDeliveryMap.h"
#include "src/agents/syncup/SyncupReport.h"

class QDPatchUpdateClnt;

// The job id that a baseline run of one remote cache on behalf of the update server carries
// when there is no job (CQDPatchesUpdateDBServer::ComputeStatusForUA).
inline constexpr uint64_t kSyncupNoJobId = static_cast<uint64_t>(-123456);

// Whether a run carries a job of its own. The sync status recorded per job and cache steers the
// later runs of the same job (a cache in sync in this job is passed over; one synced the classic
// way stays on it); a run without a job (job id 0, or kSyncupNoJobId) is a run on its own and
// neither reads what an earlier run without a job recorded, nor is steered by it.
constexpr bool SyncupRunHasJob(uint64_t jobId) {
    return jobId != 0 && jobId != kSyncupNoJobId;
}

// Runs one sync-up. Arguments, in order:
//  agentId          the agent row (column id of PatchUpdateAgentInfo) of the one remote cache to
//                   handle; 0 handles every remote cache but the central server's own row. Not a
//                   client id: see SyncupRecords.h.
//  failedItems      in/out: the failed work items, appended with ", " between entries.
//  missingMedia     in/out: "<client name> [<service pack>: <OS names>]" per service pack that a
//                   cache is configured for but the central cache lacks, ", " between entries.
//  jobId            the job of the run, 0 when there is none.
//  sync             true: sync every selected cache; false: ask each one for its baseline.
//  mode             what a work item carries (SyncUpMode).
//  unused1, unused2 accepted for the callers' sake; change nothing.
//  selectOnly       only the client ids of `selection` take part.
//  failedClients    sync: caches to report failed without syncing them; baseline: receives the
//                   client ids whose work item failed. Null counts as an empty list.
//  cdnClients       caches that download from the content delivery network in this job: they are
//                   skipped, and every cache the run hands over to it is added (state 0). Null
//                   counts as an empty map. The poller may use the same map on another thread:
//                   the run reads and enters under the map's lock (ContentDeliveryMap.h).
//  statuses         the caller's status records, updated by the run; null: none.
//  callerType       a run of its own, or on behalf of a push install of updates.
//  requestText      copied into every work item.
//  filesToSyncCount running total of files to transfer, shared by the items; null: none.
//  progressClient   the job's progress client; null: none.
// Returns false after a set-up failure or an allocation failure, when a cache of a sync run is
// reported failed through `failedClients`, when a cache has no service pack to sync or compare
// (no service pack of the central server is known), or when a work item failed; true otherwise.
// Nothing it meets in the database or on the network escapes as an exception: such a failure is
// logged and the run answers false.
UPD_EXPORT bool SyncupUpdateAgents(
    int32_t agentId, std::string& failedItems, std::string& missingMedia, uint64_t jobId, bool sync,
    SyncUpMode mode, bool unused1, bool selectOnly, std::list<uint64_t> selection,
    std::list<uint64_t>* failedClients, AkamaiDownloadMap* cdnClients, bool unused2,
    std::list<UAStatus*>* statuses, SyncUpCallerType callerType, std::string requestText,
    int64_t* filesToSyncCount, QDPatchUpdateClnt* progressClient);

// The same run, which also tells `report` what it did for each remote cache it came to (the
// host's agent commands print it). `report` is emptied first.
UPD_EXPORT bool SyncupUpdateAgentsWithReport(
    SyncupReport& report, int32_t agentId, std::string& failedItems, std::string& missingMedia,
    uint64_t jobId, bool sync, SyncUpMode mode, bool selectOnly,
    const std::list<uint64_t>& selection, std::list<uint64_t>* failedClients,
    AkamaiDownloadMap* cdnClients, std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
    std::string requestText, int64_t* filesToSyncCount, QDPatchUpdateClnt* progressClient);
// The same, with `live` (may be null) kept up to date while the run works.
UPD_EXPORT bool SyncupUpdateAgentsWithReport(
    SyncupReport& report, int32_t agentId, std::string& failedItems, std::string& missingMedia,
    uint64_t jobId, bool sync, SyncUpMode mode, bool selectOnly,
    const std::list<uint64_t>& selection, std::list<uint64_t>* failedClients,
    AkamaiDownloadMap* cdnClients, std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
    std::string requestText, int64_t* filesToSyncCount, QDPatchUpdateClnt* progressClient,
    SyncupLiveCounts* live);
// The same, with its cache requests sent the way `route` says (SyncupRoute.h).
UPD_EXPORT bool SyncupUpdateAgentsWithReport(
    SyncupReport& report, int32_t agentId, std::string& failedItems, std::string& missingMedia,
    uint64_t jobId, bool sync, SyncUpMode mode, bool selectOnly,
    const std::list<uint64_t>& selection, std::list<uint64_t>* failedClients,
    AkamaiDownloadMap* cdnClients, std::list<UAStatus*>* statuses, SyncUpCallerType callerType,
    std::string requestText, int64_t* filesToSyncCount, QDPatchUpdateClnt* progressClient,
    SyncupLiveCounts* live, const SyncupRoute& route);
