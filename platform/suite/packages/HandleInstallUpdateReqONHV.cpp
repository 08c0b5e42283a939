/*
 * Hands each install request to the handler currently set, or records it and reports success when
 * there is none. The handler and the recorded calls live in one process-wide state behind a single
 * mutex, which is held just long enough to read or change them, never while a handler runs.
 */
#include "platform/suite/packages/HandleInstallUpdateReqONHV.h"

#include <mutex>

#include "platform/log/EvDebug.h"

namespace platform::suite {
namespace {

struct State {
    std::mutex mutex;
    InstallUpdateHandler handler;
    std::vector<InstallUpdateCall> calls;
};

State& GetState() {
    static State state;
    return state;
}

bool RecordingDefault(InstallUpdatesOP* op, long long value) {
    {
        // The inner block releases the lock before the logging below.
        auto& state = platform::suite::GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.calls.push_back({op, value});
    }
    EvDebug log;
    log.DebugLvl("HandleInstallUpdateReqONHV", 1,
                 "Install request [%p] with value [%lld] recorded; no install library is present",
                 static_cast<const void*>(op), value);
    return true;
}

}  // namespace

InstallUpdateHandler SetInstallUpdateHandler(InstallUpdateHandler handler) {
    auto& state = platform::suite::GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // After the swap the parameter holds the previous handler, which goes back to the caller so
    // that it can be restored later.
    std::swap(state.handler, handler);
    return handler;
}

std::vector<InstallUpdateCall> RecordedInstallUpdateCalls() {
    auto& state = platform::suite::GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls;
}

void ClearRecordedInstallUpdateCalls() {
    auto& state = platform::suite::GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.clear();
}

}  // namespace platform::suite

bool HandleInstallUpdateReqONHV(InstallUpdatesOP* op, long long value) {
    platform::suite::InstallUpdateHandler handler;
    {
        auto& state = platform::suite::GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // The copy lets the handler run unlocked: it may call SetInstallUpdateHandler itself
        // without deadlocking, and a replacement made meanwhile does not destroy the one running.
        handler = state.handler;
    }
    if (!handler)
        return platform::suite::RecordingDefault(op, value);
    // A handler must not throw; if it does, the request failed.
    try {
        return handler(op, value);
    } catch (...) {
        EvDebug log;
        log.Debug("HandleInstallUpdateReqONHV", "The install handler failed with an exception");
        return false;
    }
}
