/*
 * Maps a job's event ids to display names and to whether they end the job, using one constant
 * table for both questions. JobStateName falls back on the job status when the id is not in the
 * table; JobStateIsFinal looks at the id alone.
 */
#include "host/console/JobStateNames.h"

#include "src/shared/records/JobEventIds.h"
#include "src/shared/records/ServerRecords.h"

namespace host {
namespace {

namespace events = upd::events;

// `succeeded` tells an outcome only where `final` is true: started and launched states carry true
// although the job still runs.
struct StateName {
    int64_t id;
    const char* name;
    bool final;
    bool succeeded;
};

// Both functions take the first row with a matching id, so each id should appear once. "nothing to
// uninstall" ends the job as a success, and so does an uninstall that still needs a reboot.
constexpr StateName kStates[] = {
    {events::kEventUpdatesInstalled, "updates installed", true, true},
    {events::kEventInstallFailed, "install failed", true, false},
    {events::kEventRemoveUpdatesFailed, "remove updates failed", true, false},
    {events::kEventRemoveUpdatesNoReturnCode, "remove updates: no answer from the client", true,
     false},
    {events::kEventAttachFailed, "client not reachable", true, false},
    {events::kEventExchangeFailed, "exchange with the client failed", true, false},
    {events::kEventNoMemory, "out of memory", true, false},
    {events::kEventUninstallTimedOut, "uninstall timed out", true, false},
    {events::kEventRemoveUpdatesLaunched, "remove updates launched", false, true},
    {events::kEventRemoveUpdatesSucceeded, "remove updates succeeded", true, true},
    {events::kEventJobInterrupted, "stopped by the operator", true, false},
    {events::kEventUninstallRecordsUnreadable, "uninstall failed: installed packages unreadable",
     true, false},
    {events::kEventUninstallFailed, "uninstall failed", true, false},
    {events::kEventUninstallDone, "uninstall done", true, true},
    {events::kEventNothingToUninstall, "nothing to uninstall", true, true},
    {events::kEventUninstallReleaseUnreadable, "uninstall failed: client release unreadable", true,
     false},
    {events::kEventUninstallInputNotWritten, "uninstall failed: input file not written", true,
     false},
    {events::kEventUninstallStateUnreadable, "uninstall failed: job state unreadable", true, false},
    {events::kEventUninstallEndedOnClient, "uninstall failed: ended before completion", true,
     false},
    {events::kEventUninstallAttachFailed, "client library not attached", true, false},
    {events::kEventUninstallStarted, "uninstall started", false, true},
    {events::kEventPackageUninstalled, "package uninstalled", false, true},
    {events::kEventUninstallDoneReboot, "uninstall done, reboot needed", true, true},
};

}  // namespace

std::string JobStateName(int64_t messageId, int64_t jobStatus) {
    for (const StateName& s : kStates)
        if (s.id == messageId)
            return s.name;
    // Reached only for ids without a row, so a known event's name takes precedence over the
    // status.
    if (jobStatus == JMClientStatus::kRebootNeeded)
        return "uninstalled on the client, reboot needed";
    if (jobStatus == JMClientStatus::kUninstallCompleted)
        return "uninstalled on the client";
    return "";
}

// For an id without a row the result is false and `succeeded` keeps the caller's value, so read it
// only after a true result or set it beforehand.
bool JobStateIsFinal(int64_t messageId, bool& succeeded) {
    for (const StateName& s : kStates)
        if (s.id == messageId) {
            succeeded = s.succeeded;
            return s.final;
        }
    return false;
}

}  // namespace host
