/*
 * Holds one process-wide factory pointer, null until installed, in an atomic so that threads can
 * set and read it without a lock.
 */
#include "src/download/retrieval/appliance/UnixApplianceCaches.h"

#include <atomic>

namespace nPatchDownload {
namespace {

std::atomic<UnixApplianceCachesFactory> g_factory{nullptr};

}  // namespace

void SetUnixApplianceCachesFactory(UnixApplianceCachesFactory factory) {
    g_factory.store(factory);
}

UnixApplianceCachesFactory GetUnixApplianceCachesFactory() {
    return g_factory.load();
}

}  // namespace nPatchDownload
