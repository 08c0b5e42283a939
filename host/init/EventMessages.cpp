/*
 * Supplies readable texts for update job events and two small helpers for working with them. The
 * table pairs event ids with English texts whose numbered placeholders stand for the arguments of
 * the event. The placeholder text is built from an id alone, without consulting the table, so it
 * exists for ids that have no entry. The counter tells how many different arguments a text refers
 * to. Nothing here changes after the table is built.
 */
#include "host/init/EventMessages.h"

#include <cstdio>
#include <set>

#include "src/shared/records/JobEventIds.h"

namespace host {

// Builds the table on the first call and hands out the same vector from then on, so the reference
// stays valid between calls and must not be treated as a private copy. C++ guarantees that
// concurrent first calls initialise a local static only once. Texts are not unique: three exchange
// failures share "Cannot reach the client for the job", so an event has to be identified by its
// id, not by its text. A vector does not reject a repeated id either, so a new entry needs
// checking against the existing ones.
const std::vector<EventMessage>& KnownEventMessages() {
    namespace events = upd::events;
    // One text per event of the list, keyed by its constant (0x44000073 is both a remove-updates
    // failure and an exchange failure of other job types: one text serves them). The arguments
    // are those the raising code passes, in its order.
    static const std::vector<EventMessage> messages = {
        {events::kEventDownloadConfigFailed, "The download configuration cannot be used"},
        {events::kEventNoSpaceForFile,
         "Not enough space, or the disk is full, for {1} (needed {2}, free {3} KB)"},
        {events::kEventInSync, "The remote cache is in sync with the central cache"},
        {events::kEventFetchFailed, "Cannot fetch {1} to {2}"},
        {events::kEventNotInSync, "The remote cache is not in sync with the central cache"},
        {events::kEventMissingUpdates,
         "Client id {1} misses updates for application type {2}: {3}"},
        {events::kEventUpdatesInstalled, "The updates were installed on the client"},
        {events::kEventInstallFailed, "The install on client {1} failed or is pending"},
        {events::kEventJobInterrupted, "The job was interrupted"},
        {events::kEventNotEnoughSpace, "The remote client has not enough free space"},
        {events::kEventAttachFailed, "Cannot attach to the remote client"},
        {events::kEventRemoveUpdatesFailed, "Removing the updates failed on the client"},
        {events::kEventRemoveUpdatesNoReturnCode,
         "The client returned no result for the removal of updates"},
        {events::kEventReportNotStored, "The patch-level report of the client could not be stored"},
        {events::kEventPackagesDoNotMatch,
         "The client's installed packages could not be brought into line"},
        {events::kEventUninstallTimedOut,
         "The uninstall on the client timed out (see Install.log on the client)"},
        {events::kEventPlatformFolderMissing,
         "The operating system's folder of the install media is missing or empty"},
        {events::kEventRemoveUpdatesLaunched, "The removal of updates was launched on the client"},
        {events::kEventRemoveUpdatesSucceeded,
         "The removal of updates was launched and the client accepted it"},
        {events::kEventUninstallFailed, "A package stayed installed after its uninstall"},
        {events::kEventUninstallDone, "Every package was uninstalled; no reboot is needed"},
        {events::kEventUninstallRecordsUnreadable,
         "The uninstall failed: the client's installed packages could not be read from the "
         "database"},
        {events::kEventNothingToUninstall, "There is no package to uninstall on the client"},
        {events::kEventUninstallReleaseUnreadable,
         "The uninstall failed: the client's release could not be read from the database"},
        {events::kEventUninstallInputNotWritten,
         "The uninstall failed: the input file of the client's installer could not be written"},
        {events::kEventUninstallStateUnreadable,
         "The uninstall failed: the client's state in the job could not be read from the "
         "database"},
        {events::kEventUninstallEndedOnClient,
         "The uninstall failed: the job manager ended the client's part before it completed"},
        {events::kEventUninstallAttachFailed,
         "Cannot attach to the client's update service (are its services running?)"},
        {events::kEventCacheLockFailed,
         "The software cache is locked by a running job, or its lock failed"},
        {events::kEventCacheOpNoPatchDirectory,
         "Cannot read the location of the central patch directory"},
        {events::kEventCacheOpFailed, "The software cache operation failed"},
        {events::kEventCacheOpSucceeded, "The software cache operation succeeded"},
        {events::kEventCacheOpUnknown, "Unrecognised or invalid software cache operation"},
        {events::kEventUninstallStarted, "The uninstall on the client started"},
        {events::kEventCacheOpUnsupported,
         "The client's release does not support software cache operations"},
        {events::kEventServicesRestarted, "Services restarted on client {1}"},
        {events::kEventServicesRestartFailed, "Failed to restart the services on client {1}"},
        {events::kEventPackageUninstalled, "A package was uninstalled"},
        {events::kEventDeterminationFailed,
         "Cannot tell whether the clients match the baseline: {1}"},
        {events::kEventCacheReadLocked, "The cache is locked by a running install job"},
        {events::kEventCacheWriteLocked,
         "The cache is locked by a running download or copy to the cache"},
        {events::kEventOffBaseline,
         "Client {1} does not match the baseline (client {2}, updates {3}; baseline {4}, "
         "updates {5})"},
        {events::kEventNoMemory, "Out of memory"},
        {events::kEventUninstallDoneReboot, "Every package was uninstalled; a reboot is needed"},
        {events::kEventExchangeFailedSoftware, "Cannot reach the client for the job"},
        {events::kEventExchangeFailedGeneric, "Cannot reach the client for the job"},
        {events::kEventExchangeFailedRemoveSoftware, "Cannot reach the client for the job"},
        {events::kEventServicePackQueryFailed, "Cannot find the latest service pack"},
        {events::kEventCacheRemoveFailed, "Removing files from the software cache failed"},
        {events::kEventCUQueryFailed, "Cannot find the files of the cumulative update pack"},
        {events::kEventCopySourceUnreachable, "Cannot reach the copy source {1}"},
        {events::kEventExchangeFailed, "Sending to or receiving from the remote client failed"},
        {events::kEventDownloadSourceUnreachable, "Cannot reach the download source {1}"},
    };
    return messages;
}

// Formats the id in hexadecimal, padded with zeros to at least eight digits: 0x73 becomes "Update
// job event 0x00000073". A wider value is not cut. A negative id prints as its 64-bit pattern, so
// -1 gives sixteen F digits.
std::string EventPlaceholderText(long long id) {
    // The longest result is 19 characters of fixed text, 16 hex digits and the terminator, 36 in
    // all, so it fits. A longer wording must keep within this size, or snprintf would cut the
    // text.
    char text[48];
    std::snprintf(text, sizeof text, "Update job event 0x%08llX", id);
    return text;
}

// Counts distinct placeholders, not occurrences and not the highest number: "{1} and {1}" gives 1,
// "{3}" alone gives 1, and the baseline text with {1} to {5} gives 5. The result equals the number
// of arguments only while a text numbers them from 1 without gaps.
int PlaceholderCount(const std::string& text) {
    std::set<char> seen;
    // Adding to the index instead of subtracting from size() keeps the bound right for texts
    // shorter than three characters, where the unsigned subtraction would wrap. For "{1}" only
    // index 0 is tried.
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
        // Exactly one digit from 1 to 9 between braces counts, so "{0}", "{10}" and "{}" are
        // passed over as ordinary text. That also limits the count to nine.
        if (text[at] == '{' && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '}')
            seen.insert(text[at + 1]);
    }
    return static_cast<int>(seen.size());
}

}  // namespace host
