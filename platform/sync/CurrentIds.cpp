#include "platform/sync/CurrentIds.h"

#include <pthread.h>
#include <unistd.h>

unsigned long GetCurrentProcessId() {
    return static_cast<unsigned long>(getpid());
}

unsigned long GetCurrentThreadId() {
    return static_cast<unsigned long>(pthread_self());
}
