// nPatchDownload::IComponentsRetrieval: the per-version work of one component type (packages,
// cumulative update packs, updates) of a software retrieval. The host's download engine implements
// it; the framework (CSoftwareRetrieval.h) keeps one per version and type and drives it through
// the operations below, whose order is the interface's binary layout: a host built against it
// calls them by slot, so nothing is inserted, removed or reordered. Slots whose operations this
// library never calls are kept as reserved operations, so that the ones after them keep their
// place.
//
// Check and fetch work runs on the retrieval's worker pools while the framework waits; that work
// reaches shared data only through the guarded pairs it is given (tGuardedPair.h), and writes a
// side's status and re-download flag only while it holds the side's pending-files mutex.
//
// The interface's static helpers build folder-structure readers for the retrieval framework and
// fetch a media information file. The readers they make answer only paths below the media root
// they were given (src/cachereader/FolderStructConfined.h).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/PatchStatus.h"
#include "platform/suite/media/IFolderStruct.h"
#include "platform/version/FullVersion.h"
#include "src/download/retrieval/tFolderStructParam.h"
#include "src/download/retrieval/tGuardedPair.h"
#include "src/download/retrieval/tRetrievalEntry.h"
#include "src/server/ServerExport.h"

namespace nPatchDownload {

class IMediaAccess;
class IPatchEvent;

// Results of the helpers below: 0, or a status of PatchStatus.h (CR_STATUS_* among them).

// The folder-structure readers of a component retrieval: the download source's and the local
// cache's, both the retrieval's own.
struct tComponentFolderStructs {
    QDInstallCommonUtils::IFolderStruct* remote = nullptr;
    QDInstallCommonUtils::IFolderStruct* local = nullptr;
};

class UPD_SERVER_EXPORT IComponentsRetrieval {
  public:
    using tFiles = std::vector<UpdatePatches::BinaryV11>;

    virtual ~IComponentsRetrieval() = default;

    // Slots of the host's own operations, never called by this library. A retrieval that has
    // none answers PATCH_STATUS_UNSUPPORTED.
    virtual uint32_t ReservedOperation1();
    virtual uint32_t ReservedOperation2();

    // The check of one side: queues work on the check-file pool that sorts the side's files into
    // processed files (every file finished) and pending files (those still to fetch), charges the
    // size in bytes of what is to fetch to the free-space budget, in bytes too
    // (PATCH_STATUS_NOT_ENOUGH_SPACE in `*status` when it runs out) and sets `*redownload` to 1
    // when a file already in the cache is fetched again. `computed` receives, on the caller's
    // thread, every file the check looks at. A name in `sharedNames` is fetched by one side only.
    // PATCH_STATUS_INTERRUPTED when the job was stopped before the work was queued.
    virtual uint32_t CheckFiles(const tRetrievalSide& side, tGuardedPair<tFiles> pending,
                                tGuardedPair<tFiles> processed, tFiles& computed,
                                tGuardedPair<uint64_t> freeSpaceBytes, int* redownload,
                                tGuardedPair<std::set<std::string>> sharedNames, int* status) = 0;
    // What the check of a side found it lacks (files and bytes, those without room in the cache
    // included); read once the check work has ended. None for a retrieval that does not count it.
    struct tSideNeed {
        uint64_t files = 0;
        uint64_t bytes = 0;
    };
    virtual tSideNeed SideNeed(const tRetrievalSide&) const { return {}; }
    // The fetch of one side's pending files.
    virtual uint32_t GetFiles(const tRetrievalSide& side, std::string& baseFolder,
                              uint64_t& freeSpaceKB, tFiles& pending,
                              tGuardedPair<tFiles> retrieved, tGuardedPair<uint64_t> filesCount,
                              tGuardedPair<uint64_t> bytesCount, tRetrievalEntries& packages,
                              tRetrievalEntries& cuPacks, int* status, bool copyJob) = 0;
    // Fetches what the version's sides are checked against (the lists the source publishes),
    // through the job's media access, on the caller's thread.
    virtual uint32_t GetSeedFiles(IMediaAccess& access, std::string& first,
                                  std::string& second) = 0;
    virtual uint32_t ReservedOperation3();
    virtual uint32_t ReservedOperation4();
    // The sides this retrieval serves.
    virtual std::set<tRetrievalSide> GetSides() = 0;
    virtual uint32_t GetInstallerFiles(const std::string& baseFolder, IMediaAccess& access,
                                       int osId) = 0;
    virtual uint32_t PostGetFileOperation(tRetrievalSide side, tRetrievalEntries& entries) = 0;
    // The retrieval's readers; `local` is that of the local cache.
    virtual const tComponentFolderStructs* GetFolderStructs() = 0;
    virtual uint32_t PatchRootFiles(const tRetrievalSide& side) = 0;
    virtual uint32_t AdjustSucceededUpdates(
        std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>& succeededUpdates) = 0;

    // Fills `params`: the template, the version, the separator, and exactly the variables
    // "MEDIAROOT" (the media root), "VERSION", "BUILD", "SPMAJOR", "TRANSACTIONID", "REVISIONID"
    // and "CUNUMBER" (the version's numbers as decimal text).
    static void fillInFolderStructParams(tFolderStructParam& params, const FullVersion& version,
                                         const std::string& xmlTemplate,
                                         const std::string& mediaRoot,
                                         const std::string& separator);
    // Builds a reader from `params`. 0 with `reader` set (the caller releases it with
    // DestroyFolderStructReader); CR_STATUS_BAD_TEMPLATE when the template does not decode; else
    // the creation's status, which may be 0 with a null reader: callers test both.
    static uint32_t ConstructFolderStructObjects(tFolderStructParam& params,
                                                 QDInstallCommonUtils::IFolderStruct*& reader,
                                                 IPatchEvent& sink);
    // Fetches the media information file `remote` to `local`. The access's status (with the job
    // error kEventFetchFailed) when the fetch fails; CR_STATUS_FILE_MISSING when it reported
    // success but no file is there.
    static uint32_t GetDVDInfoFile(IMediaAccess& access, const std::string& remote,
                                   const std::string& local, IPatchEvent& sink);
};

}  // namespace nPatchDownload
