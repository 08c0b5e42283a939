// What a remote cache's download result makes of the cache's content, once the result is taken:
// the sides of one service pack that arrived become content records of the cache, the failed ones
// lose theirs, the appliance operating systems are marked valid or invalid, and the write locks
// taken on what arrived are released (only this process's locks and stale ones; a folder goes when
// no lock of a running job is left in it, since lock holders of other processes share it).
//
// This is recorded whatever becomes of the result's bookkeeping for the job's poller: the sides
// are on the cache either way.
#pragma once

#include <string>

#include "platform/msg/CNMessageBase.h"

class CQDPatchesUpdateDBServer;
class EvDebug;

namespace upd::requests::contentdelivery {

// The operating-system ids a side may have.
inline constexpr int kLastOsId = 34;

// Records the content the result names for the cache `uaClientId` (`cacheName`) through the
// server's content records. Empty when all of it was recorded, else the first failure's text for
// the reply (every failure is logged).
std::string RecordReportedContent(CQDPatchesUpdateDBServer& server, EvDebug& log, long job,
                                  const CNMessageBase& result, int uaClientId,
                                  const std::string& cacheName);

}  // namespace upd::requests::contentdelivery
