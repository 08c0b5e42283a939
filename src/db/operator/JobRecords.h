// The job records an operator's commands read: each client's state in the update jobs
// (JMZulmarinUpdateStatus) with the event its status names (PatchClientStatus), a job's clients
// as the client table records them, the event texts (EvLocaleMsgs) with the arguments a job
// recorded for them (JMFailureReasonMsg and JMFailureReasonMsgParam), the software caches
// (PatchUpdateAgentInfo) and a client's installed packages (SimInstalledPackages).
//
// Each reads on a pooled autocommit connection. Listings come as rows whose columns each
// function names; a failed read returns false with the database's reason in `why`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "platform/db/statement/DBValue.h"

namespace upd::db {

// Each client with its newest job (only the named client's row when `name` is not empty), in id
// order. Columns: client id, name, release id, newest job id (NULL without a job), the job's
// status event (the event the job's record names, else the one its status maps to), job status,
// the event as recorded.
UPD_EXPORT bool ReadClientsWithNewestJob(const std::string& name, platform::db::DBRows* clients,
                                         std::string* why);

// The newest `limit` client states of the update jobs, newest job first, then by client name.
// Columns: job id, client name, job status, the event as recorded, the status event (as above).
UPD_EXPORT bool ReadNewestJobStates(long long limit, platform::db::DBRows* states,
                                    std::string* why);

// The software caches that are not deleted, the central server's first, then by agent id.
// Columns: agent id, client name, client id, enabled, in-sync state, packages valid, cache folder.
UPD_EXPORT bool ReadSoftwareCaches(platform::db::DBRows* caches, std::string* why);

// The remote caches that are not deleted (only the one the named client holds when `name` is not
// empty), by agent id. Columns: agent id, client name, enabled, auto sync, in-sync state.
UPD_EXPORT bool ReadRemoteCacheStates(const std::string& name, platform::db::DBRows* caches,
                                      std::string* why);

// The client's installed packages in package order. Columns: package id, service pack, additional
// updates.
UPD_EXPORT bool ReadInstalledPackages(int64_t clientId, platform::db::DBRows* packages,
                                      std::string* why);

// A client of a job as the client table records it.
struct JobClientRecord {
    int64_t id = 0;
    std::string name;
    std::string hostName;  // its network name; the client's name when none is recorded
    int64_t port = 0;      // its session port; 0 for the system's default
    int64_t releaseId = 0;
};
// The one client with the name; std::nullopt when none, several or the read fails.
UPD_EXPORT std::optional<JobClientRecord> ReadJobClientRecord(const std::string& name);
// The central server's network name; "" when none is recorded or the read fails.
UPD_EXPORT std::string ReadCentralHostName();
// The highest job id the update jobs recorded; 0 when none or the read fails.
UPD_EXPORT int64_t ReadHighestJobId();

// A client's state in one job: the event as recorded and the job status.
struct JobClientState {
    int64_t messageId = 0;
    int64_t jobStatus = 0;
};
// std::nullopt when the client has no state in the job yet or the read fails.
UPD_EXPORT std::optional<JobClientState> ReadJobClientState(int64_t jobId, int64_t clientId);

// An event's text as the lowest locale holding it has it, and its argument count; std::nullopt
// when no locale holds a text for it or the read fails.
struct EventMessageText {
    std::string text;
    int argCount = 0;
};
UPD_EXPORT std::optional<EventMessageText> ReadEventMessageText(int64_t messageId);

// The arguments (in position order) of the job's newest failure reason for the message with
// `argCount` parameters; none when there is none or the read fails.
UPD_EXPORT std::vector<std::string> ReadJobEventArguments(int64_t messageId, int argCount,
                                                          int64_t jobId);

}  // namespace upd::db
