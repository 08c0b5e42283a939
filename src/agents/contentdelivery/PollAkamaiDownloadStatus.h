// The poller of the downloads that remote caches make from the content delivery network. The
// sync-up driver sends some remote caches to the content delivery network (cache operation 12);
// each reports its progress and result to the central server, which keeps them per job. The
// poller, run by the host on a thread of its own beside the sync-up, asks the central server for
// the job's reports, records each cache's outcome (PatchUpdateAgentInfo, the job's sync status),
// feeds the job's progress and ends once every cache sent has reported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Export.h"
#include "src/agents/cacherequest/SyncupRoute.h"
#include "src/agents/contentdelivery/ContentDeliveryMap.h"

class QDPatchUpdateClnt;

// Polls the central server (its mangled network host name: "Base"/"sHavrelHostNameMangled" when
// set, else that of its own client row, where the sync-up driver sends the download requests)
// every 5 seconds for the reports of job `jobId` while `downloads` is not empty. For each cache
// of the map that reports a result: state, job sync status (flag 2) and its PatchUpdateAgentInfo
// row (package status and baseline 1 and 1 on success, 0 and 2 on failure). How far the caches'
// counts of files to download and downloaded grew goes to `progress` (may be null); a count that
// shrinks reports nothing, so the progress never goes back. Ends when every
// cache of the map has reported and `*done` is true; when a status query fails, or when no
// report has changed for the sync-up time-out (7200 seconds, or "UpdateFlags"/
// "nSyncup10PlusUpdatesTimeOutInMin"), the outstanding caches are recorded as not synced and
// the poll ends. Always ends by asking the central server to clear the job's reports.
// `downloads` and `done` must outlive the call; `unused` is not read.
UPD_EXPORT void PollAkamaiDownloadStatus(AkamaiDownloadMap* downloads, QDPatchUpdateClnt* progress,
                                         bool* unused, bool* done, int64_t jobId);

// How a poll run ended, for a caller that tells an operator: every cache of the map reported (or
// none was entered), a status query failed (`reason` says why: the address could not be reached,
// or the answer refused the query with its text), or no report changed for the time-out.
struct AkamaiDownloadPollEnd {
    enum class Kind { Reported, QueryFailed, TimedOut };
    Kind kind = Kind::Reported;
    std::string where;   // "HOST:PORT" the status queries went to
    std::string reason;  // why the last status query failed
};

// The poller as above, with its status queries sent where the run's download requests went
// (SyncupRoute.h): on a route that is not direct to the central server as above; on a direct one
// to the address the requests for the first cache of the map went to (the peer the route names,
// else the address recorded for that cache's client), which passes them on to the central server.
// Returns how the poll ended.
UPD_EXPORT AkamaiDownloadPollEnd PollAkamaiDownloadStatusAt(AkamaiDownloadMap* downloads,
                                                            QDPatchUpdateClnt* progress, bool* done,
                                                            int64_t jobId,
                                                            const SyncupRoute& route);
