// The names under which the host shows a client's state in a software job: the job events of the
// remove-updates and uninstall jobs and the statuses a client's installer reports.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The name of the state, or "" when the host knows none for it.
std::string JobStateName(int64_t messageId, int64_t jobStatus);
// Whether the state ends the job for the client, and whether as a success.
bool JobStateIsFinal(int64_t messageId, bool& succeeded);

}  // namespace host
