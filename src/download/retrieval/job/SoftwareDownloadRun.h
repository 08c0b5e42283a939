// One download job from the configured download source into the central software cache, as the
// host's "download" command runs it: the sides to fetch (those named, else every side installed
// in the managed domain), the check phase, and unless only the check is asked for, the fetch
// phase and its result. Progress is published through atomics that another thread may read at
// any time; the outcome is one record per side with the status of each type.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Export.h"
#include "src/download/retrieval/appliance/tApplianceConfigOutcome.h"

namespace nPatchDownload {

struct tDownloadRunOptions {
    // "SP<n>_<transaction>_R<revision>:<OS id>" each; the release and build are the central
    // server's. Empty: every side installed in the domain.
    std::vector<std::string> sides;
    bool checkOnly = false;
    // Also the appliance OS patches of the domain's appliance clients (the check removes local
    // appliance files the configuration no longer lists), committed after the fetch.
    bool appliance = false;
    // Also removes the service packs of the cache that neither the central server, the domain's
    // clients nor this run need (with their rows), when every side of the run succeeded.
    bool removeOldMedia = false;
};

// Read from any thread while the run goes.
struct tDownloadRunProgress {
    // 0 starting, 1 checking, 2 fetching, 3 recording the result (the sides that succeeded in
    // the database, the appliance commit, the old media), 4 done.
    std::atomic<int> phase{0};
    std::atomic<uint64_t> pendingFiles{0};
    std::atomic<uint64_t> files{0};  // fetched so far
    std::atomic<uint64_t> bytes{0};  // fetched so far (resumed bytes not counted twice)
};

// One side's outcome. A type's status is 0 (succeeded), a failure status, or -1 when the type
// had no entry for the side.
struct tDownloadSideResult {
    std::string version;  // "SP<n>_<transaction>_R<revision>"
    int osId = 0;
    std::string osName;
    uint64_t pendingFiles = 0;  // after the check
    uint64_t fetchedFiles = 0;
    int64_t packages = -1;
    int64_t cuPacks = -1;
    int64_t updates = -1;
    // After a fetch: the job's one verdict, the one it records by (the side whole, its files,
    // folders and mark settled on the disk: CSoftwareDownloadJob::tResultMaps::Whole); without a
    // fetch, as DownloadSideSucceeded decides.
    bool succeeded = false;
};

// The appliance OS patches of a run (with tDownloadRunOptions::appliance).
struct tApplianceRunResult {
    uint64_t pendingFiles = 0;  // after the check
    uint64_t fetchedFiles = 0;
    std::vector<std::string> failedOSes;  // appliance OSes with a file that was not fetched
    // Unix remote caches that could not be asked for their Unix appliance files (feature release
    // 23 and above), by client name.
    std::vector<std::string> cachesNotServed;
    int64_t commit = -1;  // the commit's status; -1 when it did not run
    // What became of the Windows appliance configuration in the check: only one fetched and in
    // place is what the commit hands to the database.
    tApplianceConfigOutcome config;
};

// What the removal of old media did with one service-pack folder of the cache, and why.
struct tMediaFolderOutcome {
    std::string folder;
    bool removed = false;
    std::string reason;  // "a client of the domain runs it", ...
};

struct tDownloadRunReport {
    uint32_t status = 0;  // the first failing step's status, else 0
    std::string error;    // why, when a step failed before any side had a result
    std::vector<tDownloadSideResult> sides;
    tApplianceRunResult appliance;
    std::vector<std::string> removedMedia;  // the old service-pack folders removed
    // With removeOldMedia: each service-pack folder the removal looked at, in the cache's order,
    // and why no old media were removed when none were.
    std::vector<tMediaFolderOutcome> mediaFolders;
    std::string oldMediaKept;
};

// Whether a side succeeded: the job's check and fetch (`jobStatus`) ended with 0, every type the
// side had an entry for ended with status 0, and the retrieval's result did not count the side
// among the failed ones (`failed`). A side with a failed type is never reported as succeeded.
bool DownloadSideSucceeded(const tDownloadSideResult& side, uint32_t jobStatus, bool failed);

// Runs the job; the report's status is also returned. Never throws.
UPD_EXPORT uint32_t RunSoftwareDownload(const tDownloadRunOptions& options,
                                        tDownloadRunProgress& progress, tDownloadRunReport& report);

// The status a run that did not wholly succeed ends with: the report's status, else the first
// failure of a side (its packages, maintenance release, updates), else that of the appliance
// patches, else PATCH_STATUS_FETCH_INCOMPLETE (a side that fell short without a status).
UPD_EXPORT uint32_t DownloadRunFailure(const tDownloadRunReport& report);

// What a run stopped while it fetches leaves for the next one: its partial copies that hold
// bytes, which the next run resumes. The copies no byte reached yet are removed first. Called
// from any thread while the run goes on, just before the process ends.
struct tDownloadKept {
    uint64_t copies = 0;
    uint64_t bytes = 0;
};
UPD_EXPORT tDownloadKept KeepPartialCopiesOfStoppedRun();

}  // namespace nPatchDownload
