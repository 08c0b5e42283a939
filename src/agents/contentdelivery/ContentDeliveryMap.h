// The content-delivery map of a job: the remote caches that download their media from the content
// delivery network, by client id, each with its state in the job. The sync-up driver enters every
// cache it hands over (state 0) and passes over the caches already in it; the poller of the
// downloads (PollAkamaiDownloadStatus.h) reads the map while the driver runs and writes each
// cache's final job status into it. The two run on different threads over the same map, so every
// access goes through the functions below, which hold the map's lock; a caller that walks or
// changes the map itself (the host, a test) holds AkamaiDownloadMapLock() while it does.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/base/Export.h"
#include "src/shared/records/JobEventIds.h"

// Remote cache client id to its state: 0 once entered by the driver, then the job status the
// poller gave it: kAkamaiDownloadSynced or kAkamaiDownloadNotSynced.
using AkamaiDownloadMap = std::map<uint64_t, uint32_t>;

// The job statuses the poller writes into the map.
constexpr uint32_t kAkamaiDownloadSynced = upd::events::kEventInSync;
constexpr uint32_t kAkamaiDownloadNotSynced = upd::events::kEventNotInSync;

// Serialises every content-delivery map and its done flag between the threads that use them.
// Never held across a network exchange or a database statement.
UPD_EXPORT std::mutex& AkamaiDownloadMapLock();

namespace upd::agents {

// Whether the cache is in the map (null: an empty map).
bool ContentDeliveryMapHolds(const AkamaiDownloadMap* map, uint64_t clientId);

// Enters the cache with state 0, unless the poller has already recorded a result for it (a quick
// cache may report before the driver gets here): that result stays. Null: nothing to enter into.
void ContentDeliveryMapEnter(AkamaiDownloadMap* map, uint64_t clientId);

}  // namespace upd::agents
