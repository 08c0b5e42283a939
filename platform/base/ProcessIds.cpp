#include "platform/base/ProcessIds.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace platform::base {
namespace {

// 0: not known (yet, or no longer after a fork).
std::atomic<int> g_processId{0};
thread_local int t_threadId = 0;

// Runs in the child after fork(), on the one thread the child has: the thread that forked.
void ForgetIdsInChild() {
    g_processId.store(0, std::memory_order_relaxed);
    t_threadId = 0;
}

void WatchForks() {
    static const bool watching = [] {
        return pthread_atfork(nullptr, nullptr, ForgetIdsInChild) == 0;
    }();
    (void)watching;
}

}  // namespace

int ProcessId() {
    int id = g_processId.load(std::memory_order_relaxed);
    if (id == 0) {
        WatchForks();
        id = static_cast<int>(::getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

int ThreadId() {
    if (t_threadId == 0) {
        WatchForks();
        t_threadId = static_cast<int>(::gettid());
    }
    return t_threadId;
}

}  // namespace platform::base
