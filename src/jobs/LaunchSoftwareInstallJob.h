// The start of a software install job (installing packages of the suite on a client) on behalf
// of the suite's other libraries: the request is checked, the job manager is handed a one-time
// job starting now whose options name the client and carry one package record per package, and
// the answer is the id of the job it created. The call returns once the job exists, not when it
// has run; the job belongs to the job manager from then on. A password in the options is stored
// encrypted (InstallJobPassword.h).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/msg/classes/TMMsgJobOption.h"
#include "platform/msg/classes/UpdatePatchesInstallLaunch.h"
#include "src/server/ServerExport.h"

class EvDebug;

// True when a job was created; the response then carries its id (0 when the job manager named
// none that can be one). False for an incomplete request or a refusal of the job manager, each
// logged; the response's job id is then 0. Runs on the caller's thread; no exception leaves it.
UPD_SERVER_EXPORT bool LaunchSoftwareInstallJob(const UpdatePatches::LaunchInstallRequest& request,
                                                UpdatePatches::LaunchInstallResponse& response);

namespace upd::jobs {

// Package ids above this one are Unix packages; a request with one of them is a Unix request.
inline constexpr int kLastWindowsPackageId = 999;

// What a launch request names, once checked.
struct LaunchTarget {
    std::string clientName;  // the client's name, or the host's when no client was named
    bool byHost = false;     // the host is reached with the request's credentials
    std::string account;     // by host: the domain, "/" and the user name
    std::string password;    // by host: the password as the request carries it
    int passwordEncryption = 0;
    std::vector<int> packageIds;
    bool unixRequest = false;
};

// Checks the request in the documented order; false (with the reason logged, and put into
// `why` when given) when it is incomplete.
bool CheckLaunchRequest(const UpdatePatches::LaunchInstallRequest& request, EvDebug& log,
                        LaunchTarget& target, std::string* why = nullptr);

// LaunchSoftwareInstallJob, telling a caller that shows the outcome (the host's command) why no
// job was created: the reason logged for the refusal ("User authentication not passed.", the
// password that cannot be stored, the job manager's error).
UPD_SERVER_EXPORT bool LaunchSoftwareInstallJob(const UpdatePatches::LaunchInstallRequest& request,
                                                UpdatePatches::LaunchInstallResponse& response,
                                                std::string& why);

// The job manager's options of the job: the client install options with the set-up, the client
// list and (by host) the credentials, the password as the request gave it (the launch encrypts
// it before the options are stored). `serverHostName` is the central server's host name.
TMMsg::JobOption BuildInstallJobOptions(const LaunchTarget& target,
                                        const std::string& serverHostName);

// A one-time schedule that starts at `when`, in local time.
TMMsg::Pattern OneTimePatternAt(std::time_t when);

// The job id among those the job manager returned: the last one above 0 that fits 32 bits, each
// logged; the others are logged as incorrect and skipped. 0 when there is none.
unsigned TakeCreatedJobId(const std::vector<long long>& ids, EvDebug& log);

}  // namespace upd::jobs
