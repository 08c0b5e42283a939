/*
 * Checks and fetches the files of one version for a set of sides, in runs handed to thread pools.
 * Open builds the folder readers, GetSeedFiles lets the derived class list the expected files,
 * CheckFiles compares them with the cache and fills the pending list, GetFiles fetches that list,
 * and PostGetFileOperation looks at the result. Work items hold a shared pointer to the retrieval
 * and write to the caller's lists under the mutex that comes with each. The expected-file lists
 * must stay unchanged from the check until the last step, because items and borrowed lists point
 * into them.
 */
#include "src/download/retrieval/job/CComponentRetrieval.h"

#include <sys/stat.h>

#include <exception>
#include <mutex>
#include <new>

#include "platform/base/size/ByteSizeText.h"
#include "platform/log/FailureStep.h"
#include "platform/suite/media/IMediaAccess.h"
#include "src/download/datamanager/RelativeName.h"
#include "src/download/retrieval/IPatchJobObject.h"
#include "src/download/retrieval/RetrievalJobErrors.h"
#include "src/download/retrieval/job/FileChecksum.h"
#include "src/download/retrieval/job/VerifiedFetch.h"
#include "src/shared/cachelayout/IncompleteSideMarker.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"
#include "src/shared/jobs/IPatchEvent.h"
#include "src/shared/jobs/IPatchThreadPool.h"

namespace nPatchDownload {

// One queued piece of a side's check: a run of its files and where the results go.
struct CComponentRetrieval::tWorkItem {
    std::shared_ptr<CComponentRetrieval> self;  // keeps the retrieval while the item runs
    tRetrievalSide side;
    // Points into the side's vector in m_files, which is not copied, so that vector must not grow
    // or be cleared while items are running.
    const tExpectedFile* first = nullptr;
    size_t count = 0;
    // Its mutex guards more than the list: status, redownload, borrowed and need are written under
    // it as well.
    tGuardedPair<tFiles> pending;
    tGuardedPair<tFiles> processed;
    // The free space still unassigned. Items subtract from it as they claim files, so a file that
    // fits now may not fit after another item has run.
    tGuardedPair<uint64_t> budgetBytes;
    int* redownload = nullptr;
    // Local paths already claimed for fetching. The first item to insert a path puts it on its own
    // side's pending list.
    tGuardedPair<std::set<std::string>> sharedNames;
    int* status = nullptr;
    // The side's files that another side fetches, written under the side's pending-files lock.
    std::vector<const tExpectedFile*>* borrowed = nullptr;
    // What the side lacks, written under the side's pending-files lock.
    tSideNeed* need = nullptr;
};

// One queued piece of a side's fetch: a run of its pending files and where the results go.
struct CComponentRetrieval::tFetchItem {
    std::shared_ptr<CComponentRetrieval> self;  // keeps the retrieval while the item runs
    tRetrievalSide side;
    // Copies of the pending records, so the item does not depend on the caller's list after it has
    // been queued.
    std::vector<UpdatePatches::BinaryV11> files;
    tGuardedPair<tFiles> retrieved;
    // Its mutex also guards status during the fetch.
    tGuardedPair<uint64_t> filesCount;
    tGuardedPair<uint64_t> bytesCount;
    int* status = nullptr;
};

namespace {

UpdatePatches::BinaryV11 Record(const CComponentRetrieval::tExpectedFile& file, int osId) {
    UpdatePatches::BinaryV11 record;
    // The keys are used in a particular way: kPath carries the source path and kName the full path
    // in the cache. Fetch reads them back in the same roles, so both places must change together.
    record.SetString(UpdatePatches::BinaryV11::kPath, file.remote);
    record.SetString(UpdatePatches::BinaryV11::kName, file.local);
    record.SetString(UpdatePatches::BinaryV11::kChecksum, file.checksum);
    record.SetString(UpdatePatches::BinaryV11::kOSText, std::to_string(osId));
    return record;
}

// The side's first failure, written under the side's pending-files lock.
void MarkSide(std::mutex* lock, int* status, uint32_t value) {
    // The check passes the mutex of the pending list, the fetch that of the retrieved list. Later
    // failures are dropped, so the status tells what went wrong first and not what followed from
    // it.
    std::lock_guard<std::mutex> guard(*lock);
    if (*status == 0)
        *status = static_cast<int>(value);
}

}  // namespace

// The event reference is bound through m_context and not through the parameter, which has been
// moved from by then. So m_context must be initialised before m_event, and the context must carry
// an event.
CComponentRetrieval::CComponentRetrieval(ePatchTypeSupported type, const FullVersion& version,
                                         std::set<tRetrievalSide> sides, tRetrievalContext context)
    : m_type(type),
      m_version(version),
      m_sides(std::move(sides)),
      m_context(std::move(context)),
      m_event(*m_context.event),
      m_prototype(nullptr, DestroyMediaAccess) {}

CComponentRetrieval::~CComponentRetrieval() {
    DestroyFolderStructReader(m_folderStructs.remote);
    DestroyFolderStructReader(m_folderStructs.local);
}

std::string CComponentRetrieval::OSName(int osId) {
    return CPatchInstallCommon::GetUpdateOSNameFromID(static_cast<uint32_t>(osId), false);
}

std::string CComponentRetrieval::VersionText() const {
    return m_version.formatted_str(FullVersion::eFormatFolderName);
}

uint32_t CComponentRetrieval::Open() {
    static const char* const kFn = "CComponentRetrieval::Open";
    struct {
        const std::string& layout;
        const std::string& root;
        QDInstallCommonUtils::IFolderStruct*& reader;
    } readers[] = {{m_context.remoteTemplate, m_context.sourceRoot, m_folderStructs.remote},
                   {m_context.localTemplate, m_context.cacheRoot, m_folderStructs.local}};
    // Each row refers to the member pointer itself, so a reader built here lands directly in
    // m_folderStructs. If the second one fails, the first stays there until the destructor
    // releases it.
    for (auto& r : readers) {
        tFolderStructParam params;
        fillInFolderStructParams(params, m_version, r.layout, r.root, "/");
        const uint32_t status = ConstructFolderStructObjects(params, r.reader, m_event);
        if (status != 0 || r.reader == nullptr) {
            m_event.Debug(kFn, "No folder-structure reader for [%s] of [%s], error [%d]",
                          r.root.c_str(), VersionText().c_str(), static_cast<int>(status));
            // A builder that reports success but leaves no reader is turned into an error, since
            // callers go by the status alone.
            return status != 0 ? status : PATCH_STATUS_NO_FOLDER_READER;
        }
    }
    return 0;
}

// Starts a check afresh: what an earlier one listed, failed or borrowed is dropped before
// ListFiles fills the lists again. Open must have succeeded first, because the derived classes ask
// the folder readers for paths without testing them.
uint32_t CComponentRetrieval::GetSeedFiles(IMediaAccess& access, std::string&, std::string&) {
    static const char* const kFn = "GetSeedFiles";
    m_files.clear();
    m_locals.clear();
    m_sideStatus.clear();
    m_borrowed.clear();
    // Gives each side an empty list at once, so ExpectedFiles can tell a side with nothing to
    // fetch (an empty vector) from one it does not serve (null).
    for (const tRetrievalSide& side : m_sides) m_files[side];
    // Worker threads do not use the caller's access. They clone this prototype when they need one
    // of their own.
    m_prototype.reset(access.Clone());
    if (m_prototype == nullptr) {
        m_event.Debug(kFn, "Cannot clone the media access for the check of [%s]",
                      VersionText().c_str());
        return PATCH_STATUS_NO_MEDIA_ACCESS;
    }
    if (m_folderStructs.remote == nullptr || m_folderStructs.local == nullptr) {
        m_event.Debug(kFn, "The retrieval of [%s] has no folder-structure readers",
                      VersionText().c_str());
        return PATCH_STATUS_NO_FOLDER_READER;
    }
    return ListFiles(access);
}

uint32_t CComponentRetrieval::FetchList(IMediaAccess& access, const std::string& remote,
                                        const std::string& name, std::string& local) {
    // The type number and version keep the lists of different retrievals apart in one scratch
    // folder: a maintenance-release list lands under "3-" followed by the version. The path is set
    // even when the fetch fails, so the status has to be tested before it is used.
    local = m_context.scratchFolder + "/" + std::to_string(static_cast<int>(m_type)) + "-" +
            VersionText() + "/" + name;
    const uint32_t status = access.GetBoundedFile(remote, local, m_context.maxListBytes);
    if (status != 0)
        m_event.Debug("FetchList", "Cannot fetch [%s] from the source, error [0x%x]",
                      remote.c_str(), status);
    return status;
}

bool CComponentRetrieval::AddFile(const tRetrievalSide& side, const std::string& remoteFolder,
                                  const std::string& localFolder, const std::string& relative,
                                  const std::string& checksum, int64_t size) {
    std::string why;
    // The name comes from a downloaded list and is about to be joined to a cache folder, so one
    // that is not below its root is refused here. The refusal also fails the side, and a caller
    // may therefore ignore the result.
    if (!datamanager::IsRelativeBelow(relative, why)) {
        RefuseFile(side, relative, why);
        return false;
    }
    std::string name = relative;
    UnixPath(name);
    return AddExpected(side, {remoteFolder + "/" + name, localFolder + "/" + name, checksum, size});
}

bool CComponentRetrieval::AddExpected(const tRetrievalSide& side, tExpectedFile file) {
    // A file whose checksum cannot be read could never be verified: it neither enters the cache
    // nor counts as present, and the side cannot be complete without it.
    if (!retrieval::IsChecksumText(file.checksum)) {
        RefuseFile(side, file.local, "its checksum [" + file.checksum + "] cannot be read");
        return false;
    }
    // The local path is the identity of a file within a side. When a list names it twice, the
    // first entry's source and checksum stand, the second is dropped, and the result is still
    // true.
    if (m_locals[side].insert(file.local).second)
        m_files[side].push_back(std::move(file));
    return true;
}

void CComponentRetrieval::RefuseFile(const tRetrievalSide& side, const std::string& name,
                                     const std::string& why) {
    m_event.Debug("AddFile", "Refusing file [%s] listed for [%s:%s]: %s", name.c_str(),
                  VersionText().c_str(), OSName(side.osId).c_str(), why.c_str());
    // Keeps a failure recorded earlier, while a direct call of FailSide replaces it.
    if (m_sideStatus.count(side) == 0)
        FailSide(side, PATCH_STATUS_FILE_ERROR);
}

void CComponentRetrieval::FailSide(const tRetrievalSide& side, uint32_t status) {
    m_event.Debug("FailSide", "Side [%s:%s] of %s cannot be checked, error [0x%x]",
                  VersionText().c_str(), OSName(side.osId).c_str(),
                  m_type == ePatchTypePackages  ? "packages"
                  : m_type == ePatchTypeCUPacks ? "maintenance releases"
                                                : "updates",
                  status);
    // One entry here is enough to stop the side: CheckFiles returns this status before it looks at
    // the file list, even if files were added before or after.
    m_sideStatus[side] = status;
}

void CComponentRetrieval::LogLinkRefused(const std::string& local, const std::string& link,
                                         const tRetrievalSide& side) {
    m_event.Debug("CheckFiles",
                  "Refusing file [%s] of [%s:%s]: %s, which the cache never follows nor "
                  "replaces; it is left as it is",
                  local.c_str(), VersionText().c_str(), OSName(side.osId).c_str(),
                  retrieval::LinkOnTheWay(local, link).c_str());
}

// Gives zeros for a side that was not checked. The read takes no lock, so it belongs after the
// side's work items have finished.
IComponentsRetrieval::tSideNeed CComponentRetrieval::SideNeed(const tRetrievalSide& side) const {
    const auto it = m_need.find(side);
    return it == m_need.end() ? tSideNeed() : it->second;
}

const std::vector<CComponentRetrieval::tExpectedFile>* CComponentRetrieval::ExpectedFiles(
    const tRetrievalSide& side) const {
    const auto it = m_files.find(side);
    return it == m_files.end() ? nullptr : &it->second;
}

// Queues the comparison of a side's files and returns without waiting for it. A zero therefore
// means that the work was queued or that there was none; what the items find arrives later through
// status and the guarded lists.
uint32_t CComponentRetrieval::CheckFiles(const tRetrievalSide& side, tGuardedPair<tFiles> pending,
                                         tGuardedPair<tFiles> processed, tFiles& computed,
                                         tGuardedPair<uint64_t> freeSpaceBytes, int* redownload,
                                         tGuardedPair<std::set<std::string>> sharedNames,
                                         int* status) {
    static const char* const kFn = "CheckFiles";
    if (const auto failed = m_sideStatus.find(side); failed != m_sideStatus.end())
        return failed->second;
    const auto it = m_files.find(side);
    if (it == m_files.end() || it->second.empty())
        return 0;
    const std::vector<tExpectedFile>& files = it->second;
    // The computed list receives the side's files before anything is queued, on the calling
    // thread, and so needs no lock.
    for (const tExpectedFile& file : files) computed.push_back(Record(file, side.osId));
    std::vector<const tExpectedFile*>& borrowed = m_borrowed[side];
    // Emptied here and not in the items, which run side by side and append to the same vector and
    // need.
    borrowed.clear();
    tSideNeed& need = m_need[side];
    need = tSideNeed();
    if (m_context.job->IsInterrupted())
        return PATCH_STATUS_INTERRUPTED;
    // The last run may be shorter: with runs of 10, 25 files would give items of 10, 10 and 5.
    for (size_t start = 0; start < files.size(); start += kFilesPerWorkItem) {
        auto item = std::make_unique<tWorkItem>();
        item->self = shared_from_this();
        item->side = side;
        item->first = files.data() + start;
        item->count = std::min(kFilesPerWorkItem, files.size() - start);
        item->pending = pending;
        item->processed = processed;
        item->budgetBytes = freeSpaceBytes;
        item->redownload = redownload;
        item->sharedNames = sharedNames;
        item->status = status;
        item->borrowed = &borrowed;
        item->need = &need;
        // The unique_ptr still owns the item during this call, so a refused one is freed on
        // return. An accepted item may already be finished and deleted when release() runs, which
        // merely drops the pointer. Items queued before a refusal still run and report.
        const uint32_t id = m_context.checkPool->DoWork(CheckWork, item.get());
        if (id == 0 || id == PATCH_STATUS_NOT_INITIALIZED) {
            m_event.Debug(kFn, "Cannot queue the check of [%s:%s]", VersionText().c_str(),
                          OSName(side.osId).c_str());
            return PATCH_STATUS_POOL_NOT_STARTED;
        }
        item.release();  // the work function owns it now
    }
    return 0;
}

void* CComponentRetrieval::CheckWork(void* arg) {
    // Takes the item over from the raw pointer. Destroying it at the end also drops its reference
    // to the retrieval, which may be the last one, so the destructor can run on a pool thread.
    std::unique_ptr<tWorkItem> item(static_cast<tWorkItem*>(arg));
    try {
        item->self->Check(*item);
    } catch (const std::exception& e) {
        item->self->m_event.Debug("CheckWork", "The check of a side failed: %s", e.what());
        // The exception ends here instead of leaving the pool's thread function, and the side is
        // marked so that files left unexamined do not pass for checked.
        MarkSide(item->pending.mutex, item->status, PATCH_STATUS_FAILED);
    }
    return nullptr;
}

// Asks the source for a size and opens the access on the first question, so an item whose files
// are all present opens none. The caller keeps the access for the rest of its run. A zero result
// with told false means the source cannot say, which differs from a file of zero bytes.
uint32_t CComponentRetrieval::SizeOf(const std::string& remote,
                                     std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)>& access,
                                     uint64_t& bytes, bool& told) {
    bytes = 0;
    told = false;
    if (access == nullptr) {
        access.reset(m_prototype == nullptr ? nullptr : m_prototype->Clone());
        if (access == nullptr)
            return PATCH_STATUS_NO_MEDIA_ACCESS;
        if (const uint32_t status = access->initialise(); status != 0) {
            // A clone that failed to initialise is dropped, so that a later call does not take the
            // non-null pointer for a usable access.
            access.reset();
            return status;
        }
    }
    const uint32_t status = access->GetFileSize(remote, bytes);
    if (status == PATCH_STATUS_UNSUPPORTED) {
        // The exchange lets one thread log this for the whole retrieval, though several may learn
        // it at once.
        if (!m_sizeUnknownLogged.exchange(true))
            m_event.Debug("CheckFiles",
                          "The source tells no file sizes; the free space of the cache is not "
                          "checked for [%s]",
                          VersionText().c_str());
        // Zero bytes are charged for an unknown size, so such a file passes the free-space test,
        // and its record gets no size.
        bytes = 0;
        return 0;
    }
    told = status == 0;
    return status;
}

// Sorts each file of the run into one outcome: present, borrowed from another side, to be fetched,
// or failing the side. Files that match are recorded as processed without being claimed. The locks
// are taken one after another and not nested, so items of different sides cannot block each other
// in a circle.
void CComponentRetrieval::Check(tWorkItem& item) {
    static const char* const kFn = "CheckFiles";
    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)> access(nullptr, DestroyMediaAccess);
    for (size_t i = 0; i < item.count; ++i) {
        // An interruption leaves the remaining files out of both lists without setting a status,
        // so the job's own flag has to be consulted before the results are taken as whole.
        if (m_context.job->IsInterrupted())
            return;
        const tExpectedFile& file = item.first[i];
        std::string link;
        const retrieval::eFileState state = retrieval::CompareInCacheWithChecksum(
            m_context.cacheRoot, file.local, file.checksum, m_event, link);
        if (state == retrieval::eFileState::kLink) {
            // Neither counted as present (what it leads to may lie anywhere) nor fetched (the
            // fetch would replace the link): the side fails, the link stays for the operator.
            platform::log::FailureStep step;
            LogLinkRefused(file.local, link, item.side);
            MarkSide(item.pending.mutex, item.status, PATCH_STATUS_FAILED);
            step.Failed();
            return;
        }
        if (state != retrieval::eFileState::kMatches) {
            bool taken = false;
            {
                std::lock_guard<std::mutex> lock(*item.sharedNames.mutex);
                // Testing and claiming are one insert under the lock, so two sides that lack the
                // same file cannot both queue it. Names are unique within a side, so a refused
                // insert means the file was claimed elsewhere.
                taken = !item.sharedNames.data->insert(file.local).second;
            }
            if (taken) {
                std::lock_guard<std::mutex> lock(*item.pending.mutex);
                // Remembered because this side's checksum may differ from the one the fetching
                // side uses; PostGetFileOperation compares the file again.
                item.borrowed->push_back(&file);
            } else {
                // The size the list gives binds whatever the source tells; without one, the
                // source is asked, and may not tell more than the limit of the settings. A side
                // failed here is told by the first error met on the way: the source's answer to
                // the size question, a size over the limit, or the space the file does not find.
                platform::log::FailureStep step;
                uint64_t bytes = file.size >= 0 ? static_cast<uint64_t>(file.size) : 0;
                // A size below zero means that the list gave none. A listed size of 0 counts as
                // told.
                bool told = file.size >= 0;
                if (!told) {
                    if (const uint32_t status = SizeOf(file.remote, access, bytes, told);
                        status != 0) {
                        m_event.Debug(kFn,
                                      "Cannot tell the size of [%s] on the source, error [0x%x]",
                                      file.remote.c_str(), status);
                        MarkSide(item.pending.mutex, item.status, status);
                        step.Failed();
                        return;
                    }
                    // The limit applies to sizes the source reports and not to those from the
                    // list, which passed through the branch above untested.
                    if (told && bytes > m_context.maxUnlistedFileBytes) {
                        retrieval::LogOverLimit(m_event, file.remote, bytes,
                                                m_context.maxUnlistedFileBytes);
                        MarkSide(item.pending.mutex, item.status, PATCH_STATUS_FILE_ERROR);
                        step.Failed();
                        return;
                    }
                }
                // Charged in bytes, the unit the run's summary counts what it fetched in, so
                // that the need the check tells and what the fetch brings compare.
                bool fits = false;
                {
                    // Comparing and subtracting happen under one lock, or two items could both
                    // claim the last free space.
                    std::lock_guard<std::mutex> lock(*item.budgetBytes.mutex);
                    fits = *item.budgetBytes.data >= bytes;
                    if (fits)
                        *item.budgetBytes.data -= bytes;
                }
                {
                    std::lock_guard<std::mutex> lock(*item.pending.mutex);
                    // Counted whether or not the file fits. With 100 bytes free and files of 60,
                    // 50 and 30, the 60 and the 30 are queued, the 50 is not, and the need reads 3
                    // files and 140 bytes.
                    ++item.need->files;
                    item.need->bytes += bytes;
                }
                if (!fits) {
                    // The side fails: the phase tells it with the side's whole need and the free
                    // space (CheckPhase), so the rest of its files are still counted.
                    m_event.DebugLvl(kFn, 1, "No room left in the software cache for [%s] ([%s])",
                                     file.local.c_str(),
                                     platform::base::ByteSizeText(bytes).c_str());
                    MarkSide(item.pending.mutex, item.status, PATCH_STATUS_NOT_ENOUGH_SPACE);
                    // The job error is raised once for the retrieval, however many files or sides
                    // run out of room.
                    if (!m_noSpaceRaised.exchange(true))
                        m_event.SetSpecificError(retrieval::kNoSpaceJobError, QDJOBSTATUS_FAILED,
                                                 nullptr);
                    continue;
                }
                // The size the list gave or the source told is the most its fetch may write.
                UpdatePatches::BinaryV11 record = Record(file, item.side.osId);
                // Without this field Fetch reads -1 and falls back to the general limit for
                // unlisted files.
                if (told)
                    record.SetInt(UpdatePatches::BinaryV11::kSize, static_cast<int64_t>(bytes));
                std::lock_guard<std::mutex> lock(*item.pending.mutex);
                item.pending.data->push_back(std::move(record));
                // Set just for a file that is present with other content, not for a missing one.
                // The flag is written while the pending lock is still held.
                if (state == retrieval::eFileState::kDiffers)
                    *item.redownload = 1;
            }
        }
        // Reached by files that match, are borrowed or were queued. One without room has skipped
        // this step and is missing from the list.
        std::lock_guard<std::mutex> lock(*item.processed.mutex);
        item.processed.data->push_back(Record(file, item.side.osId));
    }
}

// Queues the pending files in runs, much as CheckFiles does, and returns before they are fetched.
// The items report through the retrieved list, the two counters and status.
uint32_t CComponentRetrieval::GetFiles(const tRetrievalSide& side, std::string&, uint64_t&,
                                       tFiles& pending, tGuardedPair<tFiles> retrieved,
                                       tGuardedPair<uint64_t> filesCount,
                                       tGuardedPair<uint64_t> bytesCount, tRetrievalEntries&,
                                       tRetrievalEntries&, int* status, bool) {
    static const char* const kFn = "GetFiles";
    // Tested before the pool, so a side with nothing to fetch succeeds even where no fetch pool
    // was set up.
    if (pending.empty())
        return 0;
    if (m_context.job->IsInterrupted())
        return PATCH_STATUS_INTERRUPTED;
    if (m_context.getPool == nullptr) {
        m_event.Debug(kFn, "No get-file pool for [%s]", VersionText().c_str());
        return PATCH_STATUS_POOL_NOT_STARTED;
    }
    m_event.DebugLvl(kFn, 2, "Fetching [%zu] files of [%s:%s]", pending.size(),
                     VersionText().c_str(), OSName(side.osId).c_str());
    for (size_t start = 0; start < pending.size(); start += kFilesPerWorkItem) {
        auto item = std::make_unique<tFetchItem>();
        item->self = shared_from_this();
        item->side = side;
        const size_t count = std::min(kFilesPerWorkItem, pending.size() - start);
        item->files.assign(pending.begin() + static_cast<std::ptrdiff_t>(start),
                           pending.begin() + static_cast<std::ptrdiff_t>(start + count));
        item->retrieved = retrieved;
        item->filesCount = filesCount;
        item->bytesCount = bytesCount;
        item->status = status;
        const uint32_t id = m_context.getPool->DoWork(FetchWork, item.get());
        // Zero and the not-initialised status both mean that the pool did not take the item, so
        // the unique_ptr frees it. Runs queued earlier continue and may still add to the retrieved
        // list.
        if (id == 0 || id == PATCH_STATUS_NOT_INITIALIZED) {
            m_event.Debug(kFn, "Cannot queue the fetch of [%s:%s]", VersionText().c_str(),
                          OSName(side.osId).c_str());
            return PATCH_STATUS_POOL_NOT_STARTED;
        }
        item.release();  // the work function owns it now
    }
    return 0;
}

void* CComponentRetrieval::FetchWork(void* arg) {
    std::unique_ptr<tFetchItem> item(static_cast<tFetchItem*>(arg));
    try {
        item->self->Fetch(*item);
    } catch (const std::exception& e) {
        item->self->m_event.Debug("FetchWork", "The fetch of a side failed: %s", e.what());
        // The retrieved list then stays shorter than the pending one, and the side's status says
        // that something failed.
        MarkSide(item->retrieved.mutex, item->status, PATCH_STATUS_FAILED);
    }
    return nullptr;
}

void CComponentRetrieval::Fetch(tFetchItem& item) {
    static const char* const kFn = "GetFiles";
    // A clone of the pool's when one is free, else one of the retrieval's own.
    IMediaAccess* borrowed = nullptr;
    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)> own(nullptr, DestroyMediaAccess);
    // An exhausted pool is no error. The item then clones the prototype and has to initialise that
    // clone itself, which is not done for an access taken from the pool.
    if (m_context.getPool->GetAvailableMediaAccess(borrowed) != 0 || borrowed == nullptr) {
        borrowed = nullptr;
        own.reset(m_prototype == nullptr ? nullptr : m_prototype->Clone());
        if (own == nullptr || own->initialise() != 0) {
            m_event.Debug(kFn, "No media access for the fetch of [%s:%s]", VersionText().c_str(),
                          OSName(item.side.osId).c_str());
            MarkSide(item.retrieved.mutex, item.status, PATCH_STATUS_NO_MEDIA_ACCESS);
            return;
        }
    }
    IMediaAccess& access = borrowed != nullptr ? *borrowed : *own;
    retrieval::CFoldersToFlush* const folders = m_context.foldersToFlush.get();
    for (const UpdatePatches::BinaryV11& file : item.files) {
        // Leaves the loop instead of the method, so that a borrowed access is still handed back to
        // the pool below.
        if (m_context.job->IsInterrupted())
            break;
        const std::string remote = file.GetStringOr(UpdatePatches::BinaryV11::kPath);
        const std::string local = file.GetStringOr(UpdatePatches::BinaryV11::kName);
        // Repeated before each file because the folder may be moved or removed during a long
        // fetch. Without its mark, a half-filled folder could be taken for a complete one.
        if (!KeepSideMarked(item.side)) {
            MarkSide(item.retrieved.mutex, item.status, PATCH_STATUS_FILE_ERROR);
            // One bad file does not stop the run: the others are still fetched, which leaves less
            // for a later job, while the status already marks the side as failed.
            continue;
        }
        retrieval::tFetchOutcome outcome;
        // The size noted by the check becomes the most that may be written. The default of -1
        // stands for no size, since 0 is a real one.
        const int64_t told = file.GetIntOr(UpdatePatches::BinaryV11::kSize, -1);
        const uint32_t status = retrieval::FetchVerified(
            access, remote, m_context.cacheRoot, local,
            file.GetStringOr(UpdatePatches::BinaryV11::kChecksum), m_event, outcome,
            told < 0 ? m_context.maxUnlistedFileBytes : static_cast<uint64_t>(told), folders);
        if (status != 0) {
            m_event.Debug(kFn, "File [%s] of [%s:%s] was not fetched, error [0x%x]", local.c_str(),
                          VersionText().c_str(), OSName(item.side.osId).c_str(), status);
            MarkSide(item.retrieved.mutex, item.status, status);
            continue;
        }
        // Noted after a successful fetch, so the folder list names folders that did receive a
        // file.
        if (folders != nullptr)
            folders->Note(item.side, local, m_context.cacheRoot);
        {
            std::lock_guard<std::mutex> lock(*item.retrieved.mutex);
            item.retrieved.data->push_back(file);
        }
        {
            std::lock_guard<std::mutex> lock(*item.filesCount.mutex);
            ++*item.filesCount.data;
        }
        // Counts what was transferred in this run and not the file's full size: with bytes at 100
        // and resumedFrom at 60, 40 is added.
        std::lock_guard<std::mutex> lock(*item.bytesCount.mutex);
        *item.bytesCount.data += outcome.bytes - outcome.resumedFrom;
    }
    if (borrowed != nullptr)
        m_context.getPool->ReturnMediaAccess(borrowed);
}

// Makes sure the side's incomplete mark is in place and tells whether the next file may go in.
// False means it could not be restored; Fetch then skips the file and fails the side.
bool CComponentRetrieval::KeepSideMarked(const tRetrievalSide& side) {
    static const char* const kFn = "KeepSideMarked";
    if (m_context.markedSides == nullptr)
        return true;
    const auto marked = m_context.markedSides->find(side);
    if (marked == m_context.markedSides->end())
        return true;
    platform::log::FailureStep step;
    bool remarked = false;
    const int err = upd::cachelayout::KeepSideMarked(m_context.cacheRoot, marked->second, remarked);
    if (err == 0) {
        if (remarked)
            m_event.DebugLvl(kFn, 1,
                             "The mark of [%s:%s] went from [%s] during the fetch (the folder was "
                             "moved or removed); marked again before its next file",
                             VersionText().c_str(), OSName(side.osId).c_str(),
                             marked->second.c_str());
        return true;
    }
    m_event.Debug(kFn,
                  "The mark of [%s:%s] went from [%s] during the fetch and cannot be written "
                  "again: %s; none of its files goes in",
                  VersionText().c_str(), OSName(side.osId).c_str(), marked->second.c_str(),
                  upd::cachelayout::MarkErrorText(err).c_str());
    step.Failed();
    return false;
}

// Takes part in the sequence without fetching: in this class the listed files are the whole
// content of a side.
uint32_t CComponentRetrieval::GetInstallerFiles(const std::string&, IMediaAccess&, int osId) {
    m_event.DebugLvl("GetInstallerFiles", 8,
                     "No installer files apart from the listed files of OS [%s] in [%s]",
                     OSName(osId).c_str(), VersionText().c_str());
    return 0;
}

// Confirms that a side reported as fetched is really in the cache. It reads m_borrowed and the
// entries without a lock, so the side's check and fetch items must have finished. A zero can also
// mean that the side was skipped, so the entry's status still counts.
uint32_t CComponentRetrieval::PostGetFileOperation(tRetrievalSide side,
                                                   tRetrievalEntries& entries) {
    static const char* const kFn = "PostGetFileOperation";
    const auto entry = entries.find(side);
    const auto it = m_files.find(side);
    // A side whose check or fetch failed keeps that failure in its entry, and one that was not
    // fetched (or not wholly) is marked by the review that follows; neither is looked at.
    if (m_sideStatus.count(side) != 0 || it == m_files.end() || entry == entries.end() ||
        entry->second.status != 0 ||
        entry->second.pendingFiles.size() != entry->second.retrievedFiles.size())
        return 0;
    auto fail = [&](const tExpectedFile& file, const char* why) {
        m_event.Debug(kFn, "File [%s] of [%s:%s] %s, marking the side as incomplete",
                      file.local.c_str(), VersionText().c_str(), OSName(side.osId).c_str(), why);
        // The failure goes both into the entry and into the return value, and the first file that
        // fails ends the pass.
        entry->second.status = static_cast<int32_t>(PATCH_STATUS_FETCH_INCOMPLETE);
        return PATCH_STATUS_FETCH_INCOMPLETE;
    };
    std::string link;
    // Each file is opened but its checksum is not computed again, because the check or
    // FetchVerified has already compared it. This pass finds files that have since gone or been
    // replaced by a link.
    for (const tExpectedFile& file : it->second) {
        platform::base::UniqueFd fd;
        const retrieval::eFileState found =
            retrieval::OpenInCache(m_context.cacheRoot, file.local, fd, link);
        if (found == retrieval::eFileState::kLink)
            LogLinkRefused(file.local, link, side);
        if (found != retrieval::eFileState::kMatches)
            return fail(file, "is not in the cache as listed");
    }
    // A file another side fetched may have failed there, leaving what the cache held before:
    // it counts for this side only with the checksum this side's list gives.
    const auto borrowed = m_borrowed.find(side);
    if (borrowed != m_borrowed.end()) {
        for (const tExpectedFile* file : borrowed->second) {
            // Here the content is compared, unlike above. If two sides list different checksums
            // for one path, the file can satisfy the side that fetched it and still fail this one.
            const retrieval::eFileState found = retrieval::CompareInCacheWithChecksum(
                m_context.cacheRoot, file->local, file->checksum, m_event, link);
            if (found == retrieval::eFileState::kLink)
                LogLinkRefused(file->local, link, side);
            if (found != retrieval::eFileState::kMatches)
                return fail(*file, "fetched for another side does not match its checksum");
        }
    }
    return 0;
}

uint32_t CComponentRetrieval::PatchRootFiles(const tRetrievalSide& side) {
    // Just tests that the side belongs to this retrieval; no root files are patched here.
    if (m_sides.count(side) == 0) {
        m_event.Debug("PatchRootFiles", "Side [%s:%s] is not served by this retrieval",
                      VersionText().c_str(), OSName(side.osId).c_str());
        return PATCH_STATUS_FAILED;
    }
    return 0;
}

// Leaves the readers in the map untouched and reports success, as there is nothing to adjust at
// this level.
uint32_t CComponentRetrieval::AdjustSucceededUpdates(
    std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>&) {
    return 0;
}

}  // namespace nPatchDownload
