// The install library's entry that carries out a whole install-updates request. The install
// library is not part of this installation: the entry calls a handler that the host (or a test)
// installs, and by default records the call and reports success, so that jobs built on it run to
// their end.
#pragma once

#include <functional>
#include <vector>

#include "platform/base/Export.h"

// The install library's operation record; its fields belong to the jobs that build it.
struct InstallUpdatesOP;

// Runs the request through the installed handler; true on success.
bool HandleInstallUpdateReqONHV(InstallUpdatesOP* op, long long value);

namespace platform::suite {

using InstallUpdateHandler = std::function<bool(InstallUpdatesOP* op, long long value)>;

// Installs a handler (an empty one brings back the recording default); returns the previous one.
UPD_EXPORT InstallUpdateHandler SetInstallUpdateHandler(InstallUpdateHandler handler);

// The calls the recording default has seen (the record pointers are for comparison only: the
// caller frees the records after a successful call).
struct InstallUpdateCall {
    const InstallUpdatesOP* op = nullptr;
    long long value = 0;
};
std::vector<InstallUpdateCall> RecordedInstallUpdateCalls();
void ClearRecordedInstallUpdateCalls();

}  // namespace platform::suite
