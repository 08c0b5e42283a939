// What one sync-up run did for each remote cache it came to, for an operator's report (upd-host
// agent baseline and agent sync): whether the cache took part, what the remote cache's answers
// counted, and why the cache failed. SyncupUpdateAgentsWithReport fills it; the exported
// SyncupUpdateAgents keeps none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "src/agents/cacherequest/SyncupRoute.h"  // where a run's requests go

struct SyncupCacheOutcome {
    uint64_t clientId = 0;
    std::string clientName;
    // Why the run passed over the cache (disabled, deconfigured, not selected, ...); empty when
    // the cache took part.
    std::string skipped;
    bool contentDelivery = false;      // handed to the content delivery network instead
    bool failed = false;               // a work item failed, or the cache could not be handled
    std::vector<std::string> reasons;  // why, one line per failure, in the order they happened
    int answers = 0;                   // cache requests the remote cache answered
    // What those answers counted. Sync: files the remote cache received and deleted; baseline:
    // files it would receive and delete.
    int64_t filesSent = 0;
    int64_t filesDeleted = 0;
    // What the requests covered: "release 16 SP10_1954_R2 OS 3,16", one text per release entry.
    std::vector<std::string> scope;
};

// One entry per cache in the order the run came to them.
using SyncupReport = std::vector<SyncupCacheOutcome>;

// What a run has done so far, for a watcher on another thread (the host's progress line): the
// cache requests queued (one per work item) and finished, and what the answers so far counted.
// A remote cache copies the files itself and answers once per request, so the file counts grow
// one answered request at a time; nothing tells the central server about a copy under way.
struct SyncupLiveCounts {
    std::atomic<int64_t> requests{0};
    std::atomic<int64_t> finished{0};
    std::atomic<int64_t> filesSent{0};
    std::atomic<int64_t> filesDeleted{0};
};
