// How the library tells the job manager the outcome of a job on one client: a row of the job
// manager's update-status table (JMZulmarinUpdateStatus) with the job id, the client, a job status
// and the event message behind it.
//
// A caller names the client by id, or by name with id 0. The focus names the instance on whose
// behalf the platform settings are read; "" means the current one. Each call has its own log
// ("0x2F0986AC" log id, job 0) and job-manager access object and returns 1 when the row was
// written, else 0 (logged, except a missing focus). Safe to call from many threads at once: the
// process focus is changed only when the caller asks for a different one, under one lock, so
// sessions of one instance never take the focus from each other.
#pragma once

#include <string>

#include "src/server/ServerExport.h"
#include "src/shared/records/EvMessageContainer.h"

// The form in use: the job status is the one that the client-status table gives the event's
// message id; the row carries the event message.
UPD_SERVER_EXPORT int fnHVUpdateDBJMStatusNew(long long jobId, EvMessageContainer event,
                                              int clientId, const std::string& clientName,
                                              const std::string& errorText,
                                              const std::string& focus);

// Adapts a plain event message id (no arguments) to fnHVUpdateDBJMStatusNew.
UPD_SERVER_EXPORT int fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(long long jobId, int eventId,
                                                                      int clientId,
                                                                      const std::string& clientName,
                                                                      const std::string& errorText,
                                                                      const std::string& focus);

// The older form: a numeric job status, stored with the managed domain's default id.
UPD_SERVER_EXPORT int fnHVUpdateDBJMStatus(int jobId, int jobStatus, int clientId,
                                           const std::string& clientName,
                                           const std::string& errorText, const std::string& focus);

namespace upd::server {

// Makes `focus` the process focus unless it already is; concurrent callers are serialised so a
// reader never sees a focus between two writers. An empty focus changes nothing.
void SetFocusForCall(const std::string& focus);

}  // namespace upd::server
