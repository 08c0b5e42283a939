// nPatchDownload::CSoftwareDownloadJob: a download or copy job on the retrieval framework. It
// fetches the service packs the request names, each for the operating systems the request gives
// it, in all three component types: the packages, the newest (or the named) maintenance release,
// and the hotfixes. A download job reaches the download source through a network media access; a
// copy job copies from a folder laid out as a download source, through a local one.
//
// The source and the cache share the default layout (IFolderStruct::GetDefaultLocalCacheStruct).
// The source's lists are read below the hotfix configuration source, or below "DownloadLists" of
// the download source when no hotfix source is configured. Lists are fetched to a scratch folder
// under the temporary folder, which goes with the job.
//
// Closing (FinishRetrieval): each side is settled before anything is recorded (the folders of its
// fetched files flushed, then the mark of its incomplete download removed and its folder
// flushed: SettleSides), then the result is recorded in the cache database through the result
// hook (ResultSyncHook.h), and with the policy's caller type 3 the service packs below the media
// root that neither the central server, the clients nor this job need are removed. Old media go
// only when every side of the job succeeded, the installed versions and the central server's
// version were read, and the database recorded their removal; the folders the job deletes always
// lie below the cache root (checked once links are resolved) or are its own scratch folder.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/download/retrieval/CSoftwareRetrieval.h"
#include "src/download/retrieval/job/CComponentRetrieval.h"

namespace nPatchDownload {

// The service packs to fetch, each with the operating systems to fetch it for.
using tSoftwareJobRequest = std::map<FullVersion, std::set<int>, compareMediaVersion>;

class CSoftwareDownloadJob : public CSoftwareRetrieval {
  public:
    static constexpr const char* kDefaultListsFolder = "DownloadLists";

    CSoftwareDownloadJob(IPatchJobObject& job, IPatchEvent& event, IPatchDataManager& dataManager,
                         CPolicyProvider& policy, IFilesDependencyBuilder& filesDependencyBuilder,
                         IPatchThreadPool& checkFilePool, IPatchThreadPool& getFilePool,
                         IMediaAccess& mediaAccess, tSoftwareJobRequest request, int& status);

    // Makes the appliance OS patches part of the job (before Initialize): the Unix appliance
    // configuration and repository data and the Windows and SQL server patches of the domain's
    // appliance clients, below the cache's appliance folder. Without it the job leaves the
    // appliance folder alone.
    void EnableAppliancePatches() { m_appliance = true; }
    // The component retrieval of a type and version (null when there is none).
    std::shared_ptr<CComponentRetrieval> Retrieval(ePatchTypeSupported type,
                                                   const FullVersion& version);

    // The six result maps, as GetRetrievalResult fills them.
    struct tResultMaps {
        tSideFolderStructs succeededPackages, failedPackages;
        tSideFolderStructs succeededCUPacks, failedCUPacks;
        tSideFolderStructs succeededUpdates, failedUpdates;

        // The one verdict on a side: whole when a succeeded map holds it and no failed map does
        // (a side that failed in one type failed; the closing also fails a side whose root
        // files, folders or mark fail, and records only whole sides as held).
        bool Whole(const tRetrievalSide& side) const;
        // Moves a side out of the succeeded maps into the failed ones, with `reader`.
        void Fail(const tRetrievalSide& side, QDInstallCommonUtils::IFolderStruct* reader);
    };

    ~CSoftwareDownloadJob() override;
    // The framework's initialisation, then the media the domain's clients still run
    // (populateMediaToKeep).
    uint32_t Initialize() override;
    // After GetRetrievalResult: with caller type 3 and `runSucceeded` (every side of the job
    // ended well), queues the old service packs (getLatestServicePackDownloaded) and adds their
    // sides to the failed (to delete) maps; patches the root files; settles the sides
    // (SettleSides); records the result in the cache database: the whole sides as held, and a
    // side the job leaves incomplete (its mark stays) as no longer held; removes the
    // installer-cache setting. 0, or the status of the database record (the old media then
    // stay). `result` ends with the job's verdict on every side (tResultMaps::Whole).
    uint32_t FinishRetrieval(tResultMaps& result, bool runSucceeded);
    // The Unix remote caches that could not be asked for their Unix appliance files (feature
    // release 23 and above), by client name, after the check.
    const std::vector<std::string>& CachesNotServed() const { return m_cachesNotServed; }
    // The old service-pack folders the job deletes when it goes (after FinishRetrieval).
    const std::vector<std::string>& OldMediaToDelete() const { return m_oldMedia; }
    // Before the fetch: marks every side that the fetch will put files into as incomplete
    // (IncompleteSideMarker.h). A side that cannot be marked is not fetched: its entries fail
    // with PATCH_STATUS_FILE_ERROR.
    void MarkSidesToFetch(tRetrievalEntries& packages, tRetrievalEntries& cuPacks,
                          tRetrievalEntries& updates);
    // After FinishRetrieval with caller type 3: why the old media all stay ("" when they go),
    // and each service-pack folder's verdict. A folder is told as removed only when it goes; one
    // that would have gone but stays with the rest is told as kept, for the reason they stay.
    const std::string& WhyOldMediaKept() const { return m_whyOldMediaKept; }

  protected:
    uint32_t createRetrievals(ePatchTypeSupported type, tSupportedMap& supported) override;
    uint32_t generateSupportedMaps(tSupportedMap& packages, tSupportedMap& updates,
                                   tSupportedMap& cuPacks) override;
    // The Unix appliance files: the job fetches the Unix appliance configuration that fits the
    // candidate. Below feature release 23 it lists every Unix appliance OS's patch files, which
    // go into `files`, and its repository data is fetched. From 23 on the Unix remote caches are
    // asked (UnixApplianceCaches.h): the repository data they need is fetched, and the patch
    // files they name go into `files`; the caches that could not be asked are kept
    // (CachesNotServed).
    uint32_t getUnixApplianceFilesInfo(tQDApplainceFilesInfo& files) override;

  private:
    // From feature release 23: the repository data and the Unix appliance patch files the
    // remote caches name, the data fetched into the central cache.
    uint32_t listUnixFilesOfRemoteCaches(tQDApplainceFilesInfo& listed);
    // The cache root, the scratch folder and the context the retrievals share; once per job.
    uint32_t PrepareContext();
    // Why old media cannot be removed in this job ("" when they can).
    std::string WhyOldMediaStay(bool runSucceeded) const;
    // Takes the old media folders queued from `first` on that do not lie below the media root
    // (a link leading out of it) back out of the deletion list, with their sides.
    void KeepStrayOldMedia(size_t first);
    // Takes the folders queued from `first` on back out of the deletion list and the old sides
    // out of the failed maps: the old media stay, for the reason `why`.
    void KeepOldMedia(size_t first, tResultMaps& result, const std::string& why);
    // Keeps in the deletion list only the scratch folder and folders below the cache root.
    void ConfineFoldersToDelete();
    // The OS folder of a side in the cache (IncompleteSides.cpp), from the local reader of the
    // first type with a retrieval of its version; "" when none names it.
    std::string SideFolder(const tRetrievalSide& side);
    // Before the record: flushes the folders the fetches put names into (once each), then
    // removes the mark of every whole side and flushes its folder. A side whose folder flush
    // or mark removal fails is no longer whole (logged; it keeps its mark and is not recorded).
    void SettleSides(tResultMaps& result);
    // Notes for the flush every folder of a whole side that an earlier run left marked and this
    // run fetched nothing into (so MarkSidesToFetch did not see it).
    void NoteFoldersOfUnfetchedMarkedSide(const tRetrievalSide& side);
    // Whether MarkSidesToFetch marked the side (a marked side it did not mark was left so by an
    // earlier run); their folders are m_context.markedSides.
    bool MarkedByThisRun(const tRetrievalSide& side) const;
    // Writes the mark again of the sides this run marked, did not unmark (ClearIncompleteMark)
    // and leaves incomplete whose folder is there without it (moved away during the run and made
    // again): a side left incomplete keeps its mark.
    void KeepMarksOfIncompleteSides(const tResultMaps& result);
    // Removes the mark of a whole side and flushes its folder: false (logged) when it cannot.
    bool ClearIncompleteMark(const tRetrievalSide& side);
    // The sides of the failed maps, old media aside, whose folder holds the mark of an
    // incomplete download: no longer held, whatever an earlier record said.
    tResultMaps SidesLeftIncomplete(const tResultMaps& result);
    // Records the result through the hook: 0, or the hook's failure status.
    uint32_t RecordResult(tResultMaps& result, bool& removing, size_t first);

    const tSoftwareJobRequest m_request;
    tRetrievalContext m_context;
    bool m_contextReady = false;
    bool m_appliance = false;
    bool m_installedKnown = false;  // populateMediaToKeep read the installed versions
    std::vector<std::string> m_oldMedia;
    std::string m_whyOldMediaKept;  // see WhyOldMediaKept
    std::vector<std::string> m_cachesNotServed;
};

}  // namespace nPatchDownload
