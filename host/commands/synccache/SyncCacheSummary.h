// The summary a sync-cache run ends with: a table of what it stored, then the release folders it
// skipped or did not read and every update file of the cache it left unrecorded, each with its
// reason.
//
// It comes in two parts. The run's progress tells the first at once when the synchronisation
// returns (the mode, the result, what was committed, the time, the sides a download left
// incomplete). The rest is read afterwards from the database and the cache's folders (Gather),
// which takes as long as a slow database or a large cache makes it: the command reads it on a
// thread of its own, so that a stop meanwhile is told at once, with the first part only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/home/CacheReleases.h"
#include "src/server/CacheSyncProgress.h"
#include "src/server/SyncUpMode.h"

namespace host {

// "12.5 files/s": the rate of a run that stored `files` in `seconds`.
std::string FilesPerSecond(uint64_t files, double seconds);

// What the run was and how it ended, known when the synchronisation returns.
struct SyncCacheRun {
    std::string mode;  // as typed: "updates", "packages", "both", "hotfixes"
    SyncUpMode syncMode = SYNC_UPDATES;
    bool ok = false;
    double seconds = 0;     // from the run's start to the synchronisation's return
    std::string cacheRoot;  // "Patch Directory"
    bool newDownload = false;
};

class SyncCacheSummary {
  public:
    // `progress` must stay alive, and no longer change, while the summary is in use.
    SyncCacheSummary(SyncCacheRun run, const CacheSyncProgress& progress);
    SyncCacheSummary(const SyncCacheSummary&) = delete;
    SyncCacheSummary& operator=(const SyncCacheSummary&) = delete;

    // Reads what the summary says beyond the progress: the records by release, the release
    // folders skipped or not read, the update files unrecorded. Called once, on any one thread;
    // nothing else reads what it fills in until it returned.
    void Gather();

    // The whole summary, once Gather returned.
    void Print(std::ostream& out) const;
    // The part the progress tells, at any time (Gather under way or not).
    void PrintProgressPart(std::ostream& out) const;

  private:
    // The table of the summary; with `gathered` (Gather returned) the rows Gather read too.
    void PrintTable(std::ostream& out, bool gathered) const;

    const SyncCacheRun m_run;
    const CacheSyncProgress& m_progress;
    std::string m_recordsByRelease;
    std::vector<SkippedRelease> m_skipped;
    std::vector<SkippedRelease> m_unread;
    std::vector<std::pair<std::string, std::string>> m_unrecorded;
};

}  // namespace host
