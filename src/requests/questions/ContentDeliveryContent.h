// What a remote cache's download result makes of the cache's content: the sides of one service
// pack that arrived become content records of the cache, the failed ones lose theirs, the
// appliance operating systems are marked valid or invalid, and the write locks taken on what
// arrived are released (only this process's locks and stale ones; a folder goes when no lock of a
// running job is left in it, since lock holders of other processes share it).
//
// This is recorded for the session's own remote cache whatever becomes of the result's
// bookkeeping for a job's poller (the job it names, whether that job still waits, the cache's
// share of the kept reports): the sides are on the cache either way, and a result that names no
// job at all is the cache's content and nothing else.
#pragma once

#include <string>

#include "platform/msg/CNMessageBase.h"

class CQDPatchesUpdateDBServer;
class EvDebug;

namespace upd::requests::contentdelivery {

// The operating-system ids a side may have.
inline constexpr int kLastOsId = 34;

// What the recording of one result did.
struct RecordedContent {
    std::string failure;  // the first failure's text for the reply; empty when all was recorded
    int sidesArrived = 0;
    int sidesFailed = 0;
    int appliancesValid = 0;
    int appliancesInvalid = 0;

    // "recorded as the cache's content: sides arrived [1], failed [0]; appliance systems valid
    // [1], invalid [0]", or that the result names none, for the reply and the log.
    std::string Text() const;
};

// Records the content the result names for the cache `uaClientId` (`cacheName`) through the
// server's content records; every failure is logged.
RecordedContent RecordReportedContent(CQDPatchesUpdateDBServer& server, EvDebug& log, long job,
                                      const CNMessageBase& result, int uaClientId,
                                      const std::string& cacheName);

}  // namespace upd::requests::contentdelivery
