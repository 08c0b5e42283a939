/*
 * Sets two malloc thresholds for the whole process on the first call; concurrent callers wait
 * until that call is done.
 */
#include "platform/net/QdsSessionMemory.h"

#include <malloc.h>

#include <mutex>

namespace platform::net {

void UseSessionMemoryPolicy() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kQdsHeapBlockBytes));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(kQdsKeptFreeBytes));
    });
}

}  // namespace platform::net
