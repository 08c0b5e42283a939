// The job records an operator's commands read: each client's state in the update jobs
// (JMZulmarinUpdateStatus) with the event its status names (PatchClientStatus), a job's clients
// as the client table records them, the event texts (EvLocaleMsgs) with the arguments a job
// recorded for them (JMFailureReasonMsg and JMFailureReasonMsgParam), the software caches
// (PatchUpdateAgentInfo) and a client's installed packages (SimInstalledPackages).
//
// Each reads on a pooled autocommit connection and fills a named record per row; a failed read
// returns false with the database's reason in `why`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Export.h"

namespace upd::db {

// A client with its newest job, as the status listing shows it.
struct ClientNewestJob {
    int64_t clientId = 0;
    std::string clientName;
    int64_t releaseId = 0;
    std::optional<int64_t> jobId;      // none when the client has no job yet
    int64_t statusEvent = 0;           // the event the job's record names, else the one its
                                       // status maps to; 0 when neither names one
    std::optional<int64_t> jobStatus;  // none when the client has no job yet
    int64_t messageId = 0;             // the event as recorded; 0 when none is
};

// Each client with its newest job (only the named client when `name` is not empty), in id order.
UPD_EXPORT bool ReadClientsWithNewestJob(const std::string& name,
                                         std::vector<ClientNewestJob>* clients, std::string* why);

// A client's state in one update job, as the job's events list it.
struct JobStateRecord {
    int64_t jobId = 0;
    std::string clientName;  // "" when the client's record is gone
    int64_t jobStatus = 0;
    int64_t messageId = 0;    // the event as recorded; 0 when none is
    int64_t statusEvent = 0;  // as in ClientNewestJob
    std::string statusName;   // the status's short name (PatchClientStatus); "" when none
};

// The newest `limit` client states of the update jobs, newest job first, then by client name.
UPD_EXPORT bool ReadNewestJobStates(long long limit, std::vector<JobStateRecord>* states,
                                    std::string* why);

// A software cache and the flags its update agent row holds.
struct SoftwareCacheRecord {
    int64_t agentId = 0;
    std::string clientName;  // the client that holds the cache
    int64_t clientId = 0;
    bool enabled = false;
    int inSyncState = 0;  // a baseline status (QDUpdateAgent's names)
    bool packagesValid = false;
    std::string cacheFolder;
};

// The software caches that are not deleted, the central server's first, then by agent id.
UPD_EXPORT bool ReadSoftwareCaches(std::vector<SoftwareCacheRecord>* caches, std::string* why);

// A remote cache's flags as its update agent row holds them.
struct RemoteCacheState {
    int64_t agentId = 0;
    std::string clientName;  // the client that holds the cache
    bool enabled = false;
    bool autoSync = false;
    int inSyncState = 0;  // a baseline status (QDUpdateAgent's names)
};

// The remote caches that are not deleted (only the one the named client holds when `name` is not
// empty), by agent id.
UPD_EXPORT bool ReadRemoteCacheStates(const std::string& name,
                                      std::vector<RemoteCacheState>* caches, std::string* why);

// A package installed on a client, as the client's last report stored it.
struct InstalledPackageRecord {
    int64_t packageId = 0;
    std::optional<int64_t> servicePack;  // none when the report named none
    std::string additionalUpdates;       // comma-separated; "" when none
};

// The client's installed packages in package order.
UPD_EXPORT bool ReadInstalledPackages(int64_t clientId,
                                      std::vector<InstalledPackageRecord>* packages,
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
