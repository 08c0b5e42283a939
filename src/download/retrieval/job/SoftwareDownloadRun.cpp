#include "src/download/retrieval/job/SoftwareDownloadRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/log/FailureStep.h"
#include "platform/suite/media/CNetworkMediaAccess.h"
#include "platform/version/FullVersion.h"
#include "src/download/datamanager/IPatchDataManager.h"
#include "src/download/datamanager/PatchDataManagerFactory.h"
#include "src/download/retrieval/job/CSoftwareDownloadJob.h"
#include "src/download/retrieval/job/PartialCopy.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/CPatchDebug.h"
#include "src/shared/jobs/CPatchThreadPool.h"

namespace nPatchDownload {

namespace {

constexpr const char* kFn = "RunSoftwareDownload";

// A job that nothing stops: a run cut off (a signal, a lost connection) leaves its partial files,
// which the next run resumes.
class RunJob : public IPatchJobObject {
  public:
    bool IsInterrupted() override { return false; }
};

class NoDependencies : public IFilesDependencyBuilder {};

tThreadPoolParams Pool(uint32_t threads) {
    tThreadPoolParams params;
    params.maxThreads = threads;
    params.minThreads = 1;
    params.initialCount = threads;
    params.poolSetting = 1000;
    params.joinTimeout = 3'600'000;
    return params;
}

// "SP<n>_<transaction>_R<revision>:<OS id>"; the release and build are left for the caller.
bool ParseSide(const std::string& text, tRetrievalSide& side) {
    int sp = 0, transaction = 0, revision = 0, os = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "SP%d_%d_R%d:%d%c", &sp, &transaction, &revision, &os, &tail) !=
            4 ||
        sp < 0 || transaction < 0 || revision < 0 || !CPatchInstallCommon::IsValidUpdateOSId(os))
        return false;
    side.osId = os;
    side.version = FullVersion();
    side.version.Set(FullVersion::eSPMajor, sp);
    side.version.Set(FullVersion::eSPTransactionId, transaction);
    side.version.Set(FullVersion::eRevision, revision);
    return true;
}

// Whether every side of the entries maps ended with status 0.
bool AllEntriesSucceeded(std::initializer_list<const tRetrievalEntries*> maps) {
    for (const tRetrievalEntries* entries : maps)
        for (const auto& [side, entry] : *entries)
            if (entry.status != 0)
                return false;
    return true;
}

// What a run fetches when no side is named: of each release, the newest version a client of the
// domain runs, for the operating systems of the clients at it. Older versions that clients still
// run are kept in the cache (they are among the installed sides the clean-up reads) but not
// fetched again.
//
// A side whose operating system is not known (a client registered without a binary set) names
// nothing to fetch: it keeps its media in the cache, and nothing more.
std::vector<tRetrievalSide> NewestInstalledSides(const std::set<tRetrievalSide>& all) {
    std::set<tRetrievalSide> installed;
    for (const tRetrievalSide& side : all)
        if (CPatchInstallCommon::IsValidUpdateOSId(side.osId))
            installed.insert(side);
    std::map<long long, FullVersion> newest;
    for (const tRetrievalSide& side : installed) {
        auto [it, added] = newest.emplace(side.version.Get(FullVersion::eRelease), side.version);
        if (!added && side.version > it->second)
            it->second = side.version;
    }
    std::vector<tRetrievalSide> sides;
    for (const tRetrievalSide& side : installed)
        if (side.version == newest.at(side.version.Get(FullVersion::eRelease)))
            sides.push_back(side);
    return sides;
}

uint32_t Fail(tDownloadRunReport& report, uint32_t status, const std::string& why,
              IPatchEvent& sink) {
    sink.Debug(kFn, "%s, error [0x%x]", why.c_str(), status);
    report.status = status;
    report.error = why;
    return status;
}

// Starts the job. One that cannot start (a source that cannot be reached, say) is a failed step:
// it is told by the first error its start met.
uint32_t Start(CSoftwareDownloadJob& retrieval) {
    platform::log::FailureStep step;
    const uint32_t status = retrieval.Initialize();
    if (status != 0)
        step.Failed();
    return status;
}

uint32_t Run(const tDownloadRunOptions& options, tDownloadRunProgress& progress,
             tDownloadRunReport& report, IPatchEvent& sink) {
    IPatchDataManager* raw = nullptr;
    const uint32_t made = CreatePatchDataManager(true, sink, &raw);
    std::unique_ptr<IPatchDataManager, void (*)(IPatchDataManager*)> manager(
        raw, DestroyPatchDataManager);
    if (made != 0 || manager == nullptr)
        return Fail(report, made != 0 ? made : PATCH_STATUS_FAILED,
                    "cannot open the patch data manager", sink);

    CMediaConfiguration download;
    CMediaConfiguration hotfix;
    if (const uint32_t status = manager->QueryDownloadConfigs(download, hotfix); status != 0)
        return Fail(report, status,
                    "the download source is not configured or not usable ('upd-host download "
                    "source' sets it)",
                    sink);

    // Every named side is checked before the central server's version is read; each is parsed
    // once, and takes that version's release and build afterwards.
    std::vector<tRetrievalSide> named;
    for (const std::string& text : options.sides) {
        tRetrievalSide side;
        if (!ParseSide(text, side))
            return Fail(report, PATCH_STATUS_INVALID_INPUT,
                        "side '" + text + "' is not SP<n>_<transaction>_R<revision>:<OS id>", sink);
        named.push_back(side);
    }
    // The central server's version: the release of named sides, and what old media are
    // measured against.
    FullVersion central;
    if (!named.empty() || options.removeOldMedia) {
        if (const uint32_t status = manager->GetHavrelInstalledVersion(central); status != 0)
            return Fail(report, status,
                        "cannot read the central server's version ('upd-host settings set "
                        "\"central version\"' records it)",
                        sink);
    }

    tSoftwareJobRequest request;
    if (named.empty()) {
        std::set<tRetrievalSide> installed;
        if (const uint32_t status = manager->GetAllowedSPs(installed); status != 0)
            return Fail(report, status, "cannot read the sides installed in the domain", sink);
        for (const tRetrievalSide& side : NewestInstalledSides(installed))
            request[side.version].insert(side.osId);
        if (request.empty())
            return Fail(report, PATCH_STATUS_INVALID_INPUT,
                        "no side is installed in the domain; name the sides with --side", sink);
    }
    for (tRetrievalSide& side : named) {
        side.version.Set(FullVersion::eRelease, central.Get(FullVersion::eRelease));
        side.version.Set(FullVersion::eBuild, central.Get(FullVersion::eBuild));
        request[side.version].insert(side.osId);
    }

    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)> access(
        CreateNetworkMediaAccess(download, hotfix), DestroyMediaAccess);
    if (access == nullptr)
        return Fail(report, PATCH_STATUS_OUT_OF_MEMORY, "cannot make the media access", sink);

    RunJob job;
    NoDependencies dependencies;
    CPolicyProvider policy;
    policy.SetJobKind(1);
    policy.SetCheckFileTPParams(Pool(4));
    policy.SetGetFileTPParams(Pool(4));
    // The job is for the newest version it fetches: the request is ordered newest first
    // (compareMediaVersion).
    policy.SetCandidateVersion(request.begin()->first);
    if (options.removeOldMedia) {
        policy.SetCallerType(CPolicyProvider::kCallerCleansUp);
        policy.SetHavrelSP(central);
    }
    CPatchThreadPool checkPool(&sink);
    CPatchThreadPool getPool(&sink);
    int constructed = 0;
    CSoftwareDownloadJob retrieval(job, sink, *manager, policy, dependencies, checkPool, getPool,
                                   *access, request, constructed);
    if (options.appliance)
        retrieval.EnableAppliancePatches();
    if (const uint32_t status = Start(retrieval); status != 0)
        return Fail(report, status, "cannot start the job (see the log)", sink);

    progress.phase = 1;
    tRetrievalEntries packages, cuPacks, updates, fourth;
    tApplianceFilesMap appliance;
    uint32_t status =
        retrieval.CalculatePendingIncrementalFiles(packages, cuPacks, updates, fourth, appliance);
    // A check that reviewed every side leaves its failures on their sides: the sound sides are
    // fetched, and each side's outcome is its own. One that ended early decides for all.
    const bool checkComplete = retrieval.CheckPhaseComplete();
    uint64_t pending = 0;
    for (const tRetrievalEntries* entries : {&packages, &cuPacks, &updates})
        for (const auto& [side, entry] : *entries) pending += entry.pendingFiles.size();
    for (const auto& [side, info] : appliance)
        for (const auto& [name, entry] : info.files)
            report.appliance.pendingFiles += entry.pendingFiles.size();
    pending += report.appliance.pendingFiles;
    // A Unix entry's fetched files follow the files it lists.
    uint64_t listedAppliance = 0;
    for (const auto& [side, info] : appliance)
        for (const auto& [name, entry] : info.files) listedAppliance += entry.retrievedFiles.size();
    progress.pendingFiles = pending;
    report.appliance.config = retrieval.GetApplianceConfigOutcome();
    report.appliance.cachesNotServed = retrieval.CachesNotServed();
    if (status != 0)
        report.status = status;

    CSoftwareDownloadJob::tResultMaps result;
    tSideFolderStructs& okP = result.succeededPackages;
    tSideFolderStructs& badP = result.failedPackages;
    tSideFolderStructs& okC = result.succeededCUPacks;
    tSideFolderStructs& badC = result.failedCUPacks;
    tSideFolderStructs& okU = result.succeededUpdates;
    tSideFolderStructs& badU = result.failedUpdates;
    const bool fetchRuns = (status == 0 || checkComplete) && !options.checkOnly;
    if (fetchRuns) {
        // Each side the fetch puts files into is marked incomplete first, and the mark goes only
        // once the side is complete and verified (below).
        retrieval.MarkSidesToFetch(packages, cuPacks, updates);
        progress.phase = 2;
        std::promise<uint32_t> fetched;
        std::future<uint32_t> done = fetched.get_future();
        std::thread worker([&] {
            fetched.set_value(
                retrieval.GetIncrementalFile(packages, cuPacks, updates, fourth, appliance));
        });
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            progress.files = retrieval.GetNumFilesDownloaded();
            progress.bytes = retrieval.GetTotalBytesDownloaded();
        }
        worker.join();
        status = done.get();
        progress.files = retrieval.GetNumFilesDownloaded();
        progress.bytes = retrieval.GetTotalBytesDownloaded();
        if (status != 0 && report.status == 0)
            report.status = status;
        progress.phase = 3;
        std::map<std::string, tRetrievalEntry> applianceFailed;
        if (const uint32_t reconciled = retrieval.GetRetrievalResult(
                packages, cuPacks, updates, okP, badP, okC, badC, okU, badU, applianceFailed);
            reconciled != 0 && report.status == 0)
            report.status = reconciled;
        for (const auto& [name, entry] : applianceFailed)
            report.appliance.failedOSes.push_back(name);
        for (const auto& [side, info] : appliance)
            for (const auto& [name, entry] : info.files)
                report.appliance.fetchedFiles += entry.retrievedFiles.size();
        report.appliance.fetchedFiles -= std::min(report.appliance.fetchedFiles, listedAppliance);
        if (options.appliance && status == 0) {
            const uint32_t committed = retrieval.CommitAppliancePatches();
            report.appliance.commit = committed;
            if (committed != 0 && report.status == 0)
                report.status = committed;
        }
        const bool runSucceeded =
            report.status == 0 && AllEntriesSucceeded({&packages, &cuPacks, &updates}) &&
            badP.empty() && badC.empty() && badU.empty() && applianceFailed.empty();
        if (const uint32_t finished = retrieval.FinishRetrieval(result, runSucceeded);
            finished != 0 && report.status == 0)
            report.status = finished;
        report.removedMedia = retrieval.OldMediaToDelete();
        report.oldMediaKept = retrieval.WhyOldMediaKept();
        for (const tMediaVerdict& verdict : retrieval.GetMediaVerdicts())
            report.mediaFolders.push_back({verdict.folder, verdict.removed, verdict.reason});
    } else if (options.removeOldMedia) {
        report.oldMediaKept = "the check of this run failed";
    }

    std::set<tRetrievalSide> sides;
    for (const tRetrievalEntries* entries : {&packages, &cuPacks, &updates})
        for (const auto& [side, entry] : *entries) sides.insert(side);
    for (const tRetrievalSide& side : sides) {
        tDownloadSideResult row;
        row.version = side.version.formatted_str(FullVersion::eFormatFolderName);
        row.osId = side.osId;
        row.osName = CPatchInstallCommon::GetUpdateOSNameFromID(side.osId, false);
        auto take = [&](const tRetrievalEntries& entries, int64_t& cell) {
            const auto it = entries.find(side);
            if (it == entries.end())
                return;
            // The status as the system writes it (0x800000NN), not as a negative number, which
            // would read as "no entry".
            cell = static_cast<int64_t>(static_cast<uint32_t>(it->second.status));
            // Files the free space had no room for are pending all the same: the side needs them.
            row.pendingFiles +=
                std::max<uint64_t>(it->second.pendingFiles.size(), it->second.neededFiles);
            row.fetchedFiles += it->second.retrievedFiles.size();
        };
        take(packages, row.packages);
        take(cuPacks, row.cuPacks);
        take(updates, row.updates);
        // The failed maps are filled only after a fetch; before one they are empty. After a
        // complete check a side's entries and the failed maps tell all about it.
        row.succeeded = DownloadSideSucceeded(
            row, checkComplete ? 0 : status,
            badP.count(side) != 0 || badC.count(side) != 0 || badU.count(side) != 0);
        // A fetched side is complete only with every file it was pending.
        if (fetchRuns && row.fetchedFiles != row.pendingFiles)
            row.succeeded = false;
        // A side still marked incomplete is not held; only a complete one loses its mark.
        if (fetchRuns && row.succeeded && !retrieval.ClearIncompleteMark(side))
            row.succeeded = false;
        report.sides.push_back(row);
    }
    progress.phase = 4;
    return report.status;
}

}  // namespace

bool DownloadSideSucceeded(const tDownloadSideResult& side, uint32_t jobStatus, bool failed) {
    // A type the side had no entry for is -1; any other non-zero status is a failure.
    for (const int64_t status : {side.packages, side.cuPacks, side.updates})
        if (status != -1 && status != 0)
            return false;
    return jobStatus == 0 && !failed;
}

uint32_t DownloadRunFailure(const tDownloadRunReport& report) {
    if (report.status != 0)
        return report.status;
    for (const tDownloadSideResult& side : report.sides)
        for (const int64_t status : {side.packages, side.cuPacks, side.updates})
            if (status != -1 && status != 0)
                return static_cast<uint32_t>(status);
    const tApplianceRunResult& appliance = report.appliance;
    if (appliance.commit > 0)
        return static_cast<uint32_t>(appliance.commit);
    if (appliance.config.status != 0)
        return appliance.config.status;
    return PATCH_STATUS_FETCH_INCOMPLETE;
}

tDownloadKept KeepPartialCopiesOfStoppedRun() {
    tDownloadKept kept;
    for (const retrieval::tHeldCopy& copy : retrieval::DropEmptyPartialCopies()) {
        ++kept.copies;
        kept.bytes += copy.bytes;
    }
    return kept;
}

uint32_t RunSoftwareDownload(const tDownloadRunOptions& options, tDownloadRunProgress& progress,
                             tDownloadRunReport& report) {
    report = tDownloadRunReport();
    CPatchDebug sink;
    try {
        return Run(options, progress, report, sink);
    } catch (const std::exception& e) {
        return Fail(report, PATCH_STATUS_FAILED, std::string("the run failed: ") + e.what(), sink);
    }
}

}  // namespace nPatchDownload
