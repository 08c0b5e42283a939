// The library's job events: the 0x44xxxxxx message ids it reports through the job manager's event
// messages and job errors, and which also serve as job statuses where a remote cache's sync
// result is recorded. The number below 0x44000000 of an event is its job status (host init seeds
// one status row and one message row per event). This is the one list: a new event is added
// here, with its meaning, and never defined beside the code that reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace upd::events {

// The range the library reports from, and the base whose offset is an event's job status.
inline constexpr int32_t kJobEventBase = 0x44000000;
inline constexpr int32_t kFirstJobEvent = 0x44000005;
inline constexpr int32_t kLastJobEvent = 0x4400022B;
constexpr int32_t JobStatusOfEvent(int32_t eventId) {
    return eventId - kJobEventBase;
}

// The download configuration of the central server cannot be read or is unusable.
inline constexpr int32_t kEventDownloadConfigFailed = 0x44000005;
// A remote cache's sync result, as the sync-up records it and the content-delivery poll reports
// it: in sync with the central cache, or not.
inline constexpr int32_t kEventInSync = 0x44000040;
inline constexpr int32_t kEventNotInSync = 0x4400004A;
// Software-cache operations on one cache (delete, sync, test, database update): done; failed;
// an unknown operation; a client release without them; the central patch directory unreadable;
// the cache lock refused (error or an unclassified holder), held by an install job (read lock),
// held by a download or copy (write lock); a delete that the remote cache could not carry out.
inline constexpr int32_t kEventCacheOpSucceeded = 0x44000102;
inline constexpr int32_t kEventCacheOpFailed = 0x44000101;
inline constexpr int32_t kEventCacheOpUnknown = 0x44000103;
inline constexpr int32_t kEventCacheOpUnsupported = 0x44000116;
inline constexpr int32_t kEventCacheOpNoPatchDirectory = 0x44000100;
inline constexpr int32_t kEventCacheLockFailed = 0x440000FF;
inline constexpr int32_t kEventCacheReadLocked = 0x44000166;
inline constexpr int32_t kEventCacheWriteLocked = 0x44000167;
inline constexpr int32_t kEventCacheRemoveFailed = 0x440001D7;
// A media information file, or a file a retrieval fetches, could not be fetched (remote and
// local path as details).
inline constexpr int32_t kEventFetchFailed = 0x44000046;
// The software retrieval of a download or copy job: not enough space for a file (path, needed
// and free space as details); the job was interrupted; the copy source (server name) or the
// download source (source text) cannot be reached. The interruption is also the state of a client
// in a software job (install, remove updates, uninstall) that the operator stopped, or whose
// part the job manager killed.
inline constexpr int32_t kEventNoSpaceForFile = 0x44000012;
inline constexpr int32_t kEventJobInterrupted = 0x44000061;
inline constexpr int32_t kEventCopySourceUnreachable = 0x440001E0;
inline constexpr int32_t kEventDownloadSourceUnreachable = 0x44000205;
// A data-agent client of a cloud has missing updates.
inline constexpr int32_t kEventMissingUpdates = 0x44000050;
// A client reported that an install job failed.
inline constexpr int32_t kEventInstallFailed = 0x44000052;
// A remote exchange: not enough space on the far side; the attach failed (also an uninstall
// that has no address of the client to attach to, or whose client the job manager found no
// longer reachable).
inline constexpr int32_t kEventNotEnoughSpace = 0x4400006E;
inline constexpr int32_t kEventAttachFailed = 0x4400006F;
// The installed-package exchange with a client failed, by job type: other job types; the
// generic one; software install or update; software removal.
inline constexpr int32_t kEventExchangeFailedOther = 0x44000073;
inline constexpr int32_t kEventExchangeFailedGeneric = 0x4400019A;
inline constexpr int32_t kEventExchangeFailedSoftware = 0x44000199;
inline constexpr int32_t kEventExchangeFailedRemoveSoftware = 0x4400019B;
// A client's patch-level report could not be stored (setPatchInfoInDB's failure; the store records
// the job status the client reported, so the event is known to the message table and the host
// before any code raises it).
inline constexpr int32_t kEventReportNotStored = 0x44000077;
// A client's installed packages do not match what the database records.
inline constexpr int32_t kEventPackagesDoNotMatch = 0x4400008A;
// The platform's folder on the install media is missing or empty.
inline constexpr int32_t kEventPlatformFolderMissing = 0x440000C0;
// A client's services were restarted, or the restart failed.
inline constexpr int32_t kEventServicesRestarted = 0x44000119;
inline constexpr int32_t kEventServicesRestartFailed = 0x4400011A;
// The patch levels of a cloud's clients could not be determined.
inline constexpr int32_t kEventDeterminationFailed = 0x44000143;
// A client of a cloud is off the cloud's baseline.
inline constexpr int32_t kEventOffBaseline = 0x4400016F;
// The patch data manager's queries of the newest service pack and of a maintenance release failed.
inline constexpr int32_t kEventServicePackQueryFailed = 0x440001A3;
inline constexpr int32_t kEventCUQueryFailed = 0x440001D8;
// An object or buffer could not be allocated; also a session for a remote cache that could not
// be made.
inline constexpr int32_t kEventNoMemory = 0x44000191;
// A remote exchange failed after the attach (also an uninstall whose request, or the input file
// of a Unix client's installer, could not be sent to the attached client).
inline constexpr int32_t kEventExchangeFailed = 0x440001EE;

// Software jobs on clients (remove updates, uninstall).
// A remove-updates job failed for the client; its client's reply carried no return code.
inline constexpr int32_t kEventRemoveUpdatesFailed = 0x44000073;
inline constexpr int32_t kEventRemoveUpdatesNoReturnCode = 0x44000074;
// The uninstall of one package did not complete in time.
inline constexpr int32_t kEventUninstallTimedOut = 0x440000AB;
// A remove-updates job was launched for the client (written before the exchange with the
// client).
inline constexpr int32_t kEventRemoveUpdatesLaunched = 0x440000D3;
// A package stayed installed after its uninstall reported completion.
inline constexpr int32_t kEventUninstallFailed = 0x440000D8;
// Every package uninstalled (no reboot needed); there was nothing to uninstall.
inline constexpr int32_t kEventUninstallDone = 0x440000D9;
inline constexpr int32_t kEventNothingToUninstall = 0x440000DB;
// The client's patch library could not be attached for an uninstall.
inline constexpr int32_t kEventUninstallAttachFailed = 0x440000E0;
// The uninstall of a client starts.
inline constexpr int32_t kEventUninstallStarted = 0x4400010E;
// One package was uninstalled from an older client.
inline constexpr int32_t kEventPackageUninstalled = 0x4400012F;
// Every package uninstalled and at least one needs a reboot.
inline constexpr int32_t kEventUninstallDoneReboot = 0x44000198;

// --- This product's own events ---------------------------------------------------------------
// The events above are the system's, with the ids its documents give. These are this product's
// own: outcomes the system records under no event of its own, given ids that the documents leave
// free between theirs. They are kept together here, and listed in kOwnJobEvents, so that whoever
// adds one of the system's other ids sees which are ours: a documented id that falls on one of
// these takes it, and ours moves (with its seeded message row and status, host/init).
//
// A client installed the updates of an install job (its patch-level report says so).
inline constexpr int32_t kEventUpdatesInstalled = 0x44000051;
// A remove-updates job ended well: the client accepted the removal (the central server's own
// answer file was written).
inline constexpr int32_t kEventRemoveUpdatesSucceeded = 0x440000D4;
// The uninstall failed because the client's installed packages could not be read from the
// database (which packages to send, or whether a package has left the client).
inline constexpr int32_t kEventUninstallRecordsUnreadable = 0x440000DA;
// The uninstall failed before it started: the client's release (its build and version) could not
// be read from the database, so the request for its generation could not be chosen.
inline constexpr int32_t kEventUninstallReleaseUnreadable = 0x440000DC;
// The uninstall of a Unix client failed on the central server: the input file of the client's
// installer could not be made or written, so nothing was sent.
inline constexpr int32_t kEventUninstallInputNotWritten = 0x440000DD;
// The uninstall failed while a package was followed: the client's state in the job could not be
// read from the database, so whether the client finished cannot be told.
inline constexpr int32_t kEventUninstallStateUnreadable = 0x440000DE;
// The job manager ended the client's part of the uninstall as failed before it completed.
inline constexpr int32_t kEventUninstallEndedOnClient = 0x440000DF;

// This product's own events, in the order of their ids.
inline constexpr int32_t kOwnJobEvents[] = {
    kEventUpdatesInstalled,           kEventRemoveUpdatesSucceeded,
    kEventUninstallRecordsUnreadable, kEventUninstallReleaseUnreadable,
    kEventUninstallInputNotWritten,   kEventUninstallStateUnreadable,
    kEventUninstallEndedOnClient,
};
constexpr bool OwnJobEventsInOrder() {
    for (std::size_t i = 0; i < std::size(kOwnJobEvents); ++i) {
        if (kOwnJobEvents[i] < kFirstJobEvent || kOwnJobEvents[i] > kLastJobEvent)
            return false;
        if (i > 0 && kOwnJobEvents[i - 1] >= kOwnJobEvents[i])
            return false;
    }
    return true;
}
static_assert(OwnJobEventsInOrder(),
              "this product's own events: ascending, in the library's range");

}  // namespace upd::events
