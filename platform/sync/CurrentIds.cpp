/*
 * Casts both ids to unsigned long, so lock owners can be stored and compared as numbers.
 */
#include "platform/sync/CurrentIds.h"

#include <pthread.h>

#include "platform/base/ProcessIds.h"

unsigned long GetCurrentProcessId() {
    return static_cast<unsigned long>(platform::base::ProcessId());
}

unsigned long GetCurrentThreadId() {
    return static_cast<unsigned long>(pthread_self());
}
