// The content-delivery map's lock and the driver's two accesses to the map.
#include "src/agents/contentdelivery/ContentDeliveryMap.h"

std::mutex& AkamaiDownloadMapLock() {
    static std::mutex lock;
    return lock;
}

namespace upd::agents {

bool ContentDeliveryMapHolds(const AkamaiDownloadMap* map, uint64_t clientId) {
    if (map == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
    return map->count(clientId) != 0;
}

void ContentDeliveryMapEnter(AkamaiDownloadMap* map, uint64_t clientId) {
    if (map == nullptr)
        return;
    std::lock_guard<std::mutex> lock(AkamaiDownloadMapLock());
    map->emplace(clientId, 0u);
}

}  // namespace upd::agents
