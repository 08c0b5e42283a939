// The software install job launch: checks the request, builds the job manager's description of
// the job and has the job manager create it.
#include "src/jobs/LaunchSoftwareInstallJob.h"

#include <cstdint>
#include <exception>

#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "platform/msg/XMLEncoder.h"
#include "platform/msg/classes/UpdatePatchesUninstall.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/suite/jobs/EvTask.h"
#include "src/db/lookups/CatalogueLookups.h"
#include "src/jobs/InstallJobPassword.h"

namespace upd::jobs {
namespace {

constexpr const char* kLaunch = "LaunchSoftwareInstallJob";

// The job manager's kinds for a software install job.
constexpr int kSubTaskType = 1;
constexpr int kTaskOperationType = 4026;
constexpr int kTaskType = 1;
constexpr int kJobManagerOption = 1;

// A client entity in a job's client list.
constexpr int kClientEntityKind = 2;

// Writes `message` to the log after `title`, its protected texts masked; a message that does not
// encode is left out.
void LogMessage(EvDebug& log, const char* title, const CNMessageBase& message) {
    std::string text;
    if (XMLEncoder::serialize(message, text, XMLEncoder::kMaskProtected) == 0)
        log.DebugLvl(kLaunch, 2, "%s:\n%s", title, text.c_str());
}

// A field that is unset, unreadable or empty gives the same false, so callers treat an empty text
// as one not passed. On false, `text` may already have been written to and must not be relied on.
bool NonEmptyText(const CNMessageBase& message, int position, std::string& text) {
    return message.isSet(position) && message.GetString(position, text) && !text.empty();
}

// Describes one package for the job manager. The id is set whether or not the name lookup
// succeeds, so a package the catalogue cannot name does not stop the launch.
QDInstallManager::PackageInformation PackageRecord(int packageId, bool unixRequest) {
    std::string name;
    if (!GetPackageNameFromId(packageId, name))
        name.clear();  // an unknown package goes with an empty name
    using QDInstallManager::PackageInformation;
    PackageInformation package;
    package.SetString(PackageInformation::kPackageName, name);
    package.SetString(PackageInformation::kPlatform, unixRequest ? "Unix" : "Windows");
    package.SetInt(PackageInformation::kPackageValue8, 1);
    package.SetInt(PackageInformation::kPackageId, packageId);
    package.SetInt(PackageInformation::kPackageValue9, 1);
    package.SetString(PackageInformation::kPostInstallCmd, "");
    package.SetString(PackageInformation::kInstallCmd, "");
    package.SetString(PackageInformation::kUninstallCmd, "");
    return package;
}

// Builds the tree from the inside out: each object is filled before it is set into its parent. The
// package list gets one entry per id, in the list's order and with duplicates kept; all of them
// carry the request's single Unix or Windows choice.
QDInstallManager::ClientsComposition Composition(const LaunchTarget& target) {
    using namespace QDInstallManager;
    PackageSelection selection;
    for (int packageId : target.packageIds)
        selection.AppendObject(PackageSelection::kPackages,
                               PackageRecord(packageId, target.unixRequest));
    SelectionSetting on, off;
    on.SetInt(SelectionSetting::kSettingValue, 1);
    off.SetInt(SelectionSetting::kSettingValue, 0);
    selection.SetObject(PackageSelection::kSelectionSetting9, on);
    selection.SetObject(PackageSelection::kSelectionSetting3, off);
    SelectionExtra extra;
    extra.SetInt(SelectionExtra::kExtraValue, 0);
    selection.SetObject(PackageSelection::kSelectionExtra, extra);

    CompositionValue value;
    value.SetInt(CompositionValue::kCompositionValue, 0);
    CompositionSettings settings;
    settings.SetObject(CompositionSettings::kValue, value);

    ClientsComposition composition;
    composition.SetInt(ClientsComposition::kCompositionKind, 1);
    composition.SetInt(ClientsComposition::kCompositionValue17, 0);
    composition.SetInt(ClientsComposition::kCompositionValue8, 0);
    composition.SetObject(ClientsComposition::kCompositionSettings, settings);
    composition.SetObject(ClientsComposition::kPackageSelection, selection);
    return composition;
}

// Only the server's host name and the composition vary with the request; every other field is a
// fixed value. An empty host name is set like any other.
QDInstallManager::ClientSetUp SetUp(const LaunchTarget& target, const std::string& serverHostName) {
    using namespace QDInstallManager;
    SetUpMode mode;
    mode.SetInt(SetUpMode::kMode, 1);
    SetUpExtraOptions extra;
    extra.SetInt(SetUpExtraOptions::kExtraValue3, 0);
    extra.SetInt(SetUpExtraOptions::kExtraValue1, 0);
    extra.SetInt(SetUpExtraOptions::kExtraValue2, 0);
    extra.SetString(SetUpExtraOptions::kExtraText4, "");
    extra.SetString(SetUpExtraOptions::kExtraText5, "");
    extra.SetInt(SetUpExtraOptions::kExtraValue6, 0);
    SetUpOptions options;
    options.SetInt(SetUpOptions::kOptionValue3, 0);
    options.SetInt(SetUpOptions::kOptionValue46, 0);
    options.SetInt(SetUpOptions::kOptionValue34, 0);
    options.SetInt(SetUpOptions::kOptionValue1, 0);
    options.SetString(SetUpOptions::kOptionText25, "");
    options.SetInt(SetUpOptions::kOptionValue24, 0);
    options.SetObject(SetUpOptions::kExtraOptions, extra);

    ClientSetUp setUp;
    setUp.SetInt(ClientSetUp::kSetUpValue8, 0);
    setUp.SetString(ClientSetUp::kServerHostName, serverHostName);
    setUp.SetObject(ClientSetUp::kSetUpMode, mode);
    setUp.SetObject(ClientSetUp::kSetUpOptions, options);
    setUp.AppendObject(ClientSetUp::kClientComposition, Composition(target));
    return setUp;
}

// Logs the refusal and keeps its text for the caller.
bool Refuse(EvDebug& log, std::string* why, const std::string& text) {
    // The text goes through "%s" rather than serving as the format, so a percent sign in it is
    // logged as it stands.
    log.DebugLvl(kLaunch, 0, "%s", text.c_str());
    if (why != nullptr)
        *why = text;
    // The result is false in every case, so that a check can log, record the reason and leave in
    // one return statement.
    return false;
}

// Runs the launch in order: open the log, check the request, build the options, conceal the
// password, create the job. Each step that fails sets `why` and returns false before a later step
// runs, so nothing is scheduled from a refused request.
bool LaunchOnCallerThread(const UpdatePatches::LaunchInstallRequest& request,
                          UpdatePatches::LaunchInstallResponse& response, std::string& why) {
    using UpdatePatches::LaunchInstallResponse;
    // Set before anything can fail: every early return then leaves a job id of 0 in the response
    // instead of a value from an earlier use.
    response.SetUInt64(LaunchInstallResponse::kJobId, 0);
    // Declared before `log` and `threadLog`, which are both given its address: locals are
    // destroyed in reverse order, so the file instance outlives its two users.
    EvDebugFileInstance logFile;
    EvDebug log;
    if (log.initialize(&logFile, platform::log::kUpdateServerLogId, 0, false, "") != 0) {
        why = "the log of the launch could not be opened";
        return false;
    }
    // The lines of what the launch calls (the package lookups, the job manager) join its log.
    ThLvlEvDebugFileInstance threadLog(&logFile);
    LogMessage(log, "Launch install request", request);

    LaunchTarget target;
    if (!CheckLaunchRequest(request, log, target, &why))
        return false;
    std::string serverHostName;
    // Any result but 1 counts as no host name. The launch goes on with an empty one rather than
    // failing.
    if (QDPI_Havrel::getHavrelHostName(serverHostName) != 1)
        serverHostName.clear();
    TMMsg::JobOption options = BuildInstallJobOptions(target, serverHostName);
    std::string error;
    // The options are kept in the job's schedule row: the password goes there encrypted.
    if (!ConcealInstallJobPassword(options, error)) {
        log.DebugLvl(kLaunch, 0, "Failed to start the software install job. Error[%s]",
                     error.c_str());
        why = error;
        return false;
    }
    // Logged after the password was concealed, and with protected texts masked as well; moving
    // this above the concealing would leave the masking alone to keep the password out of the log.
    LogMessage(log, "Job options request sent to Job Manager", options);
    const TMMsg::Pattern pattern = OneTimePatternAt(std::time(nullptr));

    // A result of 0 means the job was created. The call fills `ids` on the way, and on failure
    // `error` supplies the detail that is added to `why`.
    EvTask task(0, 0, nullptr, false);
    std::vector<long long> ids;
    if (task.createScheduleJob(kSubTaskType, kTaskOperationType, ids, error, kJobManagerOption, {},
                               pattern, options, 0, 0, false, kTaskType, "", "") != 0) {
        log.DebugLvl(kLaunch, 0, "Failed to start the software install job. Error[%s]",
                     error.c_str());
        why = "the job manager could not create the job: " + error;
        return false;
    }
    log.DebugLvl(kLaunch, 2, "Job Ids Created.");
    const unsigned jobId = TakeCreatedJobId(ids, log);
    response.SetUInt64(LaunchInstallResponse::kJobId, jobId);
    LogMessage(log, "Launch install response", response);
    log.DebugLvl(kLaunch, 1, "Successfully started software install job[%d].",
                 static_cast<int>(jobId));
    return true;
}

}  // namespace

// Accepts two ways of naming the target: a client name, which needs nothing more, or a host name
// with user, domain and password. The package list is checked first for both. On refusal `target`
// may be partly filled, so use it only after a true result.
bool CheckLaunchRequest(const UpdatePatches::LaunchInstallRequest& request, EvDebug& log,
                        LaunchTarget& target, std::string* why) {
    using UpdatePatches::LaunchInstallRequest;
    // Clears whatever an earlier use left, since the code below only ever turns `unixRequest` and
    // `byHost` on.
    target = LaunchTarget{};
    if (!request.isSet(LaunchInstallRequest::kPackageIds) ||
        !request.GetIntList(LaunchInstallRequest::kPackageIds, target.packageIds) ||
        target.packageIds.empty())
        return Refuse(log, why, "Package list not passed.");
    // One id above the Windows limit makes the whole request a Unix one. With a limit of L, the
    // list {1, L, L+1} sets the flag at its third id, and the packages 1 and L are then described
    // as Unix too.
    for (int packageId : target.packageIds) {
        if (packageId > kLastWindowsPackageId) {
            target.unixRequest = true;
            break;
        }
    }
    // A client name settles the target: any host name or credentials in the same request are not
    // looked at, and `byHost` stays false.
    if (NonEmptyText(request, LaunchInstallRequest::kClientName, target.clientName))
        return true;

    log.DebugLvl(kLaunch, 1, "Client name not passed, verifying host name and credentials.");
    // From here `clientName` holds the host name. The flag is what later tells
    // BuildInstallJobOptions to add the credentials.
    target.byHost = true;
    if (!NonEmptyText(request, LaunchInstallRequest::kHostName, target.clientName)) {
        return Refuse(log, why, "Hostname not passed.");
    }
    const CNMessageBase* credentials = request.isSet(LaunchInstallRequest::kCredentials)
                                           ? request.GetObject(LaunchInstallRequest::kCredentials)
                                           : nullptr;
    if (credentials == nullptr) {
        return Refuse(log, why, "User authentication not passed.");
    }
    using TMMsg::ClientAuthentication;
    std::string user, domain;
    // User and domain are both required, and a missing domain is refused with the same text as a
    // missing user.
    if (!NonEmptyText(*credentials, ClientAuthentication::kUserName, user) ||
        !NonEmptyText(*credentials, ClientAuthentication::kDomain, domain)) {
        return Refuse(log, why, "User name not passed.");
    }
    // An empty password is accepted when it is given.
    if (!credentials->isSet(ClientAuthentication::kPassword) ||
        !credentials->GetPString(ClientAuthentication::kPassword, target.password,
                                 &target.passwordEncryption)) {
        return Refuse(log, why, "Password not passed.");
    }
    // The job takes the account as one text, domain first: domain "CORP" and user "admin" give
    // "CORP/admin".
    target.account = domain + "/" + user;
    return true;
}

// Nests the set-up, the client and any credentials in the install option, then puts that beside
// the update option in one set. The password is still as the request gave it, so the result must
// pass through ConcealInstallJobPassword before it is stored.
TMMsg::JobOption BuildInstallJobOptions(const LaunchTarget& target,
                                        const std::string& serverHostName) {
    using TMMsg::ClientInstallOption;
    ClientInstallOption install;
    install.SetInt(ClientInstallOption::kInstallValue9, 0);
    install.SetInt(ClientInstallOption::kUnixInstall, target.unixRequest ? 1 : 0);
    install.SetString(ClientInstallOption::kInstallText18, "0");
    install.SetInt(ClientInstallOption::kInstallValue4, 0);
    install.SetString(ClientInstallOption::kInstallText14, "");
    install.SetObject(ClientInstallOption::kClientSetUp, SetUp(target, serverHostName));

    TMMsg::ClientEntity entity;
    entity.SetInt(TMMsg::ClientEntity::kEntityKind, kClientEntityKind);
    // The client id is 0 for both kinds of target, so the name set next is what identifies the
    // client or host.
    entity.SetInt(TMMsg::ClientEntity::kClientId, 0);
    entity.SetString(TMMsg::ClientEntity::kClientName, target.clientName);
    TMMsg::ClientInfo client;
    client.SetObject(TMMsg::ClientInfo::kClient, entity);
    install.AppendObject(ClientInstallOption::kClients, client);

    // A target given by client name has no credentials in `target`, so the authentication field is
    // left unset instead of being filled with empty texts.
    if (target.byHost) {
        TMMsg::ClientAuthentication credentials;
        credentials.SetString(TMMsg::ClientAuthentication::kUserName, target.account);
        // The encryption value read with the password travels with it, so the text is not taken
        // for another form than the one it arrived in.
        credentials.SetPString(TMMsg::ClientAuthentication::kPassword, target.password,
                               target.passwordEncryption);
        install.SetObject(ClientInstallOption::kClientAuth, credentials);
    }

    TMMsg::UpdateOption update;
    update.SetInt(TMMsg::UpdateOption::kSoftwareInstall, 1);
    TMMsg::JobOptionSet set;
    set.SetObject(TMMsg::JobOptionSet::kUpdateOption, update);
    set.SetObject(TMMsg::JobOptionSet::kClientInstallOption, install);
    TMMsg::JobOption options;
    options.SetObject(TMMsg::JobOption::kOptions, set);
    return options;
}

// Splits the moment into the local day's midnight, as seconds since the epoch, and the time of day
// in seconds. For 14:30:05 the latter is 14 * 3600 + 30 * 60 + 5 = 52205.
TMMsg::Pattern OneTimePatternAt(std::time_t when) {
    std::tm local{};
    // localtime_r writes to the caller's own struct, so launches on several threads do not share a
    // result buffer as they could with localtime.
    localtime_r(&when, &local);
    // This is the wall clock's reading, not the time elapsed since midnight. On a day whose clocks
    // went forward an hour before 14:30:05 it is still 52205, though only 48605 seconds have
    // passed.
    const int timeOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    std::tm midnight = local;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;  // the day may have begun under another offset
    const std::time_t startDay = std::mktime(&midnight);
    TMMsg::Pattern pattern;
    pattern.SetInt(TMMsg::Pattern::kStartTimeOfDay, timeOfDay);
    // The cast keeps 32 unsigned bits, which hold midnights up to early 2106.
    pattern.SetUInt64(TMMsg::Pattern::kStartDay, static_cast<uint32_t>(startDay));
    pattern.SetInt(TMMsg::Pattern::kScheduleKind, 1);
    return pattern;
}

// Returns the last usable id, or 0 when there is none. {12, 0, 15} logs the 0 as incorrect and
// gives 15; an empty list or {4294967296} gives 0.
unsigned TakeCreatedJobId(const std::vector<long long>& ids, EvDebug& log) {
    unsigned jobId = 0;
    for (long long id : ids) {
        // The response carries 32 bits: a larger id would name another job.
        if (id <= 0 || id > static_cast<long long>(UINT32_MAX)) {
            log.DebugLvl(kLaunch, 0,
                         "Software install job id {%lld} received from JM is incorrect.", id);
            // A bad id is skipped rather than ending the loop, so it neither hides a good one
            // after it nor discards one already taken.
            continue;
        }
        log.DebugLvl(kLaunch, 2, "JobId %lld", id);
        jobId = static_cast<unsigned>(id);
    }
    return jobId;
}

}  // namespace upd::jobs

// Wraps the launch so that a standard exception becomes an ordinary failure with a job id of 0 and
// a reason.
bool upd::jobs::LaunchSoftwareInstallJob(const UpdatePatches::LaunchInstallRequest& request,
                                         UpdatePatches::LaunchInstallResponse& response,
                                         std::string& why) {
    // Nothing writes to `why` on the way to success, so after a true result it is empty.
    why.clear();
    try {
        return LaunchOnCallerThread(request, response, why);
    } catch (const std::exception&) {
        // Only an allocation can throw here; the caller gets a failure, not the exception.
        response.SetUInt64(UpdatePatches::LaunchInstallResponse::kJobId, 0);
        why = "out of memory";
        return false;
    }
}

// The form for callers that need only success or failure: the reason text is dropped on return,
// though a refused request has still been logged.
bool LaunchSoftwareInstallJob(const UpdatePatches::LaunchInstallRequest& request,
                              UpdatePatches::LaunchInstallResponse& response) {
    std::string why;
    return upd::jobs::LaunchSoftwareInstallJob(request, response, why);
}
