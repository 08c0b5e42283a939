#include "src/download/retrieval/job/SoftwareDownloadRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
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
#include "src/shared/locks/CacheWriterLock.h"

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

// One run that changes the cache at a time (CacheWriterLock.h): a download holds the cache's lock
// from before its check (which may remove appliance files the configuration no longer lists) to
// its end, the removal of old media included. A cache folder that is missing (an unmounted share)
// is not made: no other run can be in it, and the job fails on it as it always did. The job
// itself tells why when no cache folder is set.
uint32_t LockCache(IPatchDataManager& manager, std::optional<upd::shared::CacheWriterLock>& lock,
                   tDownloadRunReport& report, IPatchEvent& sink) {
    std::string root;
    if (manager.GetSWCacheRoot(root) != 0 || root.empty())
        return 0;
    struct stat folder {};
    if (::stat(root.c_str(), &folder) != 0 && errno == ENOENT)
        return 0;
    platform::log::FailureStep step;
    lock.emplace(root, "a download");
    if (lock->Held())
        return 0;
    const uint32_t status = Fail(
        report, PATCH_STATUS_FAILED,
        "not downloading now: " + lock->Refusal() + " (one run at a time changes a cache)", sink);
    step.Failed();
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

using ManagerHolder = std::unique_ptr<IPatchDataManager, void (*)(IPatchDataManager*)>;
using AccessHolder = std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)>;

// What a run asks for: the sides to fetch and the central server's version.
struct tRunRequest {
    tSoftwareJobRequest sides;
    FullVersion central;
};

// The named sides, each checked before the central server's version is read; each takes that
// version's release and build afterwards (ApplyCentralVersion).
uint32_t ParseNamedSides(const tDownloadRunOptions& options, std::vector<tRetrievalSide>& named,
                         tDownloadRunReport& report, IPatchEvent& sink) {
    for (const std::string& text : options.sides) {
        tRetrievalSide side;
        if (!ParseSide(text, side))
            return Fail(report, PATCH_STATUS_INVALID_INPUT,
                        "side '" + text + "' is not SP<n>_<transaction>_R<revision>:<OS id>", sink);
        named.push_back(side);
    }
    return 0;
}

// The sides to fetch: those named, else the newest installed in the domain; and the central
// server's version, the release of named sides and what old media are measured against.
uint32_t ReadRequest(const tDownloadRunOptions& options, IPatchDataManager& manager,
                     tRunRequest& request, tDownloadRunReport& report, IPatchEvent& sink) {
    std::vector<tRetrievalSide> named;
    if (const uint32_t status = ParseNamedSides(options, named, report, sink); status != 0)
        return status;
    if (!named.empty() || options.removeOldMedia) {
        if (const uint32_t status = manager.GetHavrelInstalledVersion(request.central); status != 0)
            return Fail(report, status,
                        "cannot read the central server's version ('upd-host settings set "
                        "\"central version\"' records it)",
                        sink);
    }
    if (named.empty()) {
        std::set<tRetrievalSide> installed;
        if (const uint32_t status = manager.GetAllowedSPs(installed); status != 0)
            return Fail(report, status, "cannot read the sides installed in the domain", sink);
        for (const tRetrievalSide& side : NewestInstalledSides(installed))
            request.sides[side.version].insert(side.osId);
        if (request.sides.empty())
            return Fail(report, PATCH_STATUS_INVALID_INPUT,
                        "no side is installed in the domain; name the sides with --side", sink);
    }
    for (tRetrievalSide& side : named) {
        side.version.Set(FullVersion::eRelease, request.central.Get(FullVersion::eRelease));
        side.version.Set(FullVersion::eBuild, request.central.Get(FullVersion::eBuild));
        request.sides[side.version].insert(side.osId);
    }
    return 0;
}

// The policy of the job: a download job for the newest version it fetches (the request is
// ordered newest first, compareMediaVersion), four threads to check and four to fetch, and
// with old media to remove, the caller that cleans up.
void SetPolicy(CPolicyProvider& policy, const tDownloadRunOptions& options,
               const tRunRequest& request) {
    policy.SetJobKind(1);
    policy.SetCheckFileTPParams(Pool(4));
    policy.SetGetFileTPParams(Pool(4));
    policy.SetCandidateVersion(request.sides.begin()->first);
    if (options.removeOldMedia) {
        policy.SetCallerType(CPolicyProvider::kCallerCleansUp);
        policy.SetHavrelSP(request.central);
    }
}

// One job of a run, from its check to its report, each step named: Check, Fetch, Reconcile,
// Finish, then the sides' rows (ReportSides), each decided by the job's one verdict.
class CJobRun {
  public:
    CJobRun(const tDownloadRunOptions& options, tDownloadRunProgress& progress,
            tDownloadRunReport& report, CSoftwareDownloadJob& retrieval)
        : m_options(options), m_progress(progress), m_report(report), m_retrieval(retrieval) {}

    void Run() {
        Check();
        m_fetchRuns = (m_checkStatus == 0 || m_checkComplete) && !m_options.checkOnly;
        if (m_fetchRuns) {
            Fetch();
            Reconcile();
            Finish();
        } else if (m_options.removeOldMedia) {
            m_report.oldMediaKept = "the check of this run failed";
        }
        ReportSides();
    }

  private:
    // Keeps the first failure of the run.
    void Note(uint32_t status) {
        if (status != 0 && m_report.status == 0)
            m_report.status = status;
    }

    // The check phase: what each side still needs. A check that reviewed every side leaves its
    // failures on their sides: the sound sides are fetched, and each side's outcome is its own.
    // One that ended early decides for all.
    void Check() {
        m_progress.phase = 1;
        m_checkStatus = m_retrieval.CalculatePendingIncrementalFiles(
            m_packages, m_cuPacks, m_updates, m_fourth, m_appliance);
        m_checkComplete = m_retrieval.CheckPhaseComplete();
        uint64_t pending = 0;
        for (const tRetrievalEntries* entries : {&m_packages, &m_cuPacks, &m_updates})
            for (const auto& [side, entry] : *entries) pending += entry.pendingFiles.size();
        for (const auto& [side, info] : m_appliance)
            for (const auto& [name, entry] : info.files)
                m_report.appliance.pendingFiles += entry.pendingFiles.size();
        pending += m_report.appliance.pendingFiles;
        // A Unix entry's fetched files follow the files it lists.
        for (const auto& [side, info] : m_appliance)
            for (const auto& [name, entry] : info.files)
                m_listedAppliance += entry.retrievedFiles.size();
        m_progress.pendingFiles = pending;
        m_report.appliance.config = m_retrieval.GetApplianceConfigOutcome();
        m_report.appliance.cachesNotServed = m_retrieval.CachesNotServed();
        if (m_checkStatus != 0)
            m_report.status = m_checkStatus;
    }

    // The fetch phase on a thread of its own, the progress published while it goes. Each side
    // the fetch puts files into is marked incomplete first; the mark goes only once the side is
    // whole and on the disk (CSoftwareDownloadJob::SettleSides).
    void Fetch() {
        m_retrieval.MarkSidesToFetch(m_packages, m_cuPacks, m_updates);
        m_progress.phase = 2;
        std::promise<uint32_t> fetched;
        std::future<uint32_t> done = fetched.get_future();
        std::thread worker([&] {
            fetched.set_value(m_retrieval.GetIncrementalFile(m_packages, m_cuPacks, m_updates,
                                                             m_fourth, m_appliance));
        });
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            m_progress.files = m_retrieval.GetNumFilesDownloaded();
            m_progress.bytes = m_retrieval.GetTotalBytesDownloaded();
        }
        worker.join();
        m_fetchStatus = done.get();
        m_progress.files = m_retrieval.GetNumFilesDownloaded();
        m_progress.bytes = m_retrieval.GetTotalBytesDownloaded();
        Note(m_fetchStatus);
    }

    // The job's result maps; the appliance patches' outcome and commit.
    void Reconcile() {
        m_progress.phase = 3;
        CSoftwareDownloadJob::tResultMaps& r = m_result;
        Note(m_retrieval.GetRetrievalResult(m_packages, m_cuPacks, m_updates, r.succeededPackages,
                                            r.failedPackages, r.succeededCUPacks, r.failedCUPacks,
                                            r.succeededUpdates, r.failedUpdates,
                                            m_applianceFailed));
        // A fetch that failed after a check that ended early decides for every side.
        if (!m_checkComplete && m_fetchStatus != 0)
            FailEverySide();
        for (const auto& [name, entry] : m_applianceFailed)
            m_report.appliance.failedOSes.push_back(name);
        for (const auto& [side, info] : m_appliance)
            for (const auto& [name, entry] : info.files)
                m_report.appliance.fetchedFiles += entry.retrievedFiles.size();
        m_report.appliance.fetchedFiles -=
            std::min(m_report.appliance.fetchedFiles, m_listedAppliance);
        if (m_options.appliance && m_fetchStatus == 0) {
            const uint32_t committed = m_retrieval.CommitAppliancePatches();
            m_report.appliance.commit = committed;
            Note(committed);
        }
    }

    void FailEverySide() {
        for (const tRetrievalEntries* entries : {&m_packages, &m_cuPacks, &m_updates})
            for (const auto& [side, entry] : *entries) {
                for (const tSideFolderStructs* map :
                     {&m_result.succeededPackages, &m_result.succeededCUPacks,
                      &m_result.succeededUpdates}) {
                    const auto it = map->find(side);
                    if (it != map->end()) {
                        m_result.Fail(side, it->second);
                        break;
                    }
                }
            }
    }

    // The closing: old media, root files, the sides settled and recorded.
    void Finish() {
        const CSoftwareDownloadJob::tResultMaps& r = m_result;
        const bool runSucceeded = m_report.status == 0 &&
                                  AllEntriesSucceeded({&m_packages, &m_cuPacks, &m_updates}) &&
                                  r.failedPackages.empty() && r.failedCUPacks.empty() &&
                                  r.failedUpdates.empty() && m_applianceFailed.empty();
        Note(m_retrieval.FinishRetrieval(m_result, runSucceeded));
        m_report.removedMedia = m_retrieval.OldMediaToDelete();
        m_report.oldMediaKept = m_retrieval.WhyOldMediaKept();
        for (const tMediaVerdict& verdict : m_retrieval.GetMediaVerdicts())
            m_report.mediaFolders.push_back({verdict.folder, verdict.removed, verdict.reason});
    }

    // One row per side. After a fetch a side succeeded when the job holds it whole (the one
    // verdict: its types and files, root files, folders and mark, decided by the job before it
    // recorded anything); without one, as its check ended.
    void ReportSides() {
        std::set<tRetrievalSide> sides;
        for (const tRetrievalEntries* entries : {&m_packages, &m_cuPacks, &m_updates})
            for (const auto& [side, entry] : *entries) sides.insert(side);
        for (const tRetrievalSide& side : sides) {
            tDownloadSideResult row = SideRow(side);
            row.succeeded = m_fetchRuns ? m_result.Whole(side)
                                        : DownloadSideSucceeded(
                                              row, m_checkComplete ? 0 : m_checkStatus, false);
            m_report.sides.push_back(row);
        }
    }

    tDownloadSideResult SideRow(const tRetrievalSide& side) const {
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
        take(m_packages, row.packages);
        take(m_cuPacks, row.cuPacks);
        take(m_updates, row.updates);
        return row;
    }

    const tDownloadRunOptions& m_options;
    tDownloadRunProgress& m_progress;
    tDownloadRunReport& m_report;
    CSoftwareDownloadJob& m_retrieval;
    tRetrievalEntries m_packages, m_cuPacks, m_updates, m_fourth;
    tApplianceFilesMap m_appliance;
    uint64_t m_listedAppliance = 0;
    uint32_t m_checkStatus = 0;
    uint32_t m_fetchStatus = 0;
    bool m_checkComplete = false;
    bool m_fetchRuns = false;
    CSoftwareDownloadJob::tResultMaps m_result;
    std::map<std::string, tRetrievalEntry> m_applianceFailed;
};

uint32_t Run(const tDownloadRunOptions& options, tDownloadRunProgress& progress,
             tDownloadRunReport& report, IPatchEvent& sink) {
    IPatchDataManager* raw = nullptr;
    const uint32_t made = CreatePatchDataManager(true, sink, &raw);
    ManagerHolder manager(raw, DestroyPatchDataManager);
    if (made != 0 || manager == nullptr)
        return Fail(report, made != 0 ? made : PATCH_STATUS_FAILED,
                    "cannot open the patch data manager", sink);
    std::optional<upd::shared::CacheWriterLock> cacheLock;
    if (const uint32_t status = LockCache(*manager, cacheLock, report, sink); status != 0)
        return status;
    CMediaConfiguration download;
    CMediaConfiguration hotfix;
    if (const uint32_t status = manager->QueryDownloadConfigs(download, hotfix); status != 0)
        return Fail(report, status,
                    "the download source is not configured or not usable ('upd-host download "
                    "source' sets it)",
                    sink);
    tRunRequest request;
    if (const uint32_t status = ReadRequest(options, *manager, request, report, sink); status != 0)
        return status;
    AccessHolder access(CreateNetworkMediaAccess(download, hotfix), DestroyMediaAccess);
    if (access == nullptr)
        return Fail(report, PATCH_STATUS_OUT_OF_MEMORY, "cannot make the media access", sink);

    RunJob job;
    NoDependencies dependencies;
    CPolicyProvider policy;
    SetPolicy(policy, options, request);
    CPatchThreadPool checkPool(&sink);
    CPatchThreadPool getPool(&sink);
    int constructed = 0;
    CSoftwareDownloadJob retrieval(job, sink, *manager, policy, dependencies, checkPool, getPool,
                                   *access, request.sides, constructed);
    if (options.appliance)
        retrieval.EnableAppliancePatches();
    if (const uint32_t status = Start(retrieval); status != 0)
        return Fail(report, status, "cannot start the job (see the log)", sink);
    CJobRun(options, progress, report, retrieval).Run();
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
