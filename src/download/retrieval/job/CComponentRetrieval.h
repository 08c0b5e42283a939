// The component retrievals of the download and copy jobs (CSoftwareDownloadJob.h): one object per
// version and type. This base holds what the three types share: the sides, the folder-structure
// readers of the source and of the local cache, the files each side needs with their checksums
// (filled from the lists the source publishes by the type's ListFiles), and the check itself.
//
// The check of a side compares each of its files in the cache with the listed checksum
// (FileChecksum.h). A file that is missing or differs is pending, unless another side already took
// the same local file (the job's shared names); its size, as its list gives it or else as the
// source tells it when asked, is charged to the type's free-space budget. A told size above the
// limit of files whose lists give no size refuses the file and fails the side before any byte of
// it is fetched. Work runs on the check-file pool in items of kFilesPerWorkItem files;
// each item that needs sizes uses a media access of its own, cloned from the job's. The job's
// interruption is looked at before every file.
//
// Lists fetched from the source are bounded (tRetrievalContext::maxListBytes) and every name they
// give is taken only when it stays below the folder it is joined to.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/suite/media/NetworkTransferSettings.h"
#include "platform/version/FullVersion.h"
#include "src/download/retrieval/FoldersToFlush.h"
#include "src/download/retrieval/IComponentsRetrieval.h"
#include "src/download/retrieval/ePatchTypeSupported.h"
#include "src/download/retrieval/job/TransferBound.h"

namespace nPatchDownload {

class IPatchDataManager;
class IPatchEvent;
class IPatchJobObject;
class IPatchThreadPool;

// What the component retrievals of one job share. Every pointer must outlive the retrievals.
struct tRetrievalContext {
    IPatchEvent* event = nullptr;
    IPatchDataManager* dataManager = nullptr;
    IPatchJobObject* job = nullptr;
    IPatchThreadPool* checkPool = nullptr;
    IPatchThreadPool* getPool = nullptr;  // started with the job's media access per worker
    std::string cacheRoot;                // the local cache's media root
    std::string sourceRoot;               // the source's media root (its server name, or a folder)
    std::string listsRoot;                // where the source publishes its lists
    std::string remoteTemplate;           // the source's layout (XML)
    std::string localTemplate;            // the cache's layout (XML)
    std::string scratchFolder;            // where lists are fetched to
    uint64_t maxListBytes = retrieval::kMaxListBytes;  // the largest list taken from the source
    // The largest file whose size its list does not give (job/TransferBound.h).
    uint64_t maxUnlistedFileBytes = tNetworkTransferSettings::kDefaultMaxUnlistedFileBytes;
    // Where the fetches note what they leave to the job to flush (their files' folders, and the
    // content of new files where the job flushes the whole file system) before it removes a
    // side's mark and records it; null: each fetch flushes its file and folder at once.
    std::shared_ptr<retrieval::CFoldersToFlush> foldersToFlush;
    // The OS folder of each side the job marked incomplete (IncompleteSideMarker.h), filled before
    // the fetch starts and only read by it: a file of such a side goes in only while the side's
    // folder holds the mark. Null: no side is marked.
    std::shared_ptr<std::map<tRetrievalSide, std::string>> markedSides;
};

class CComponentRetrieval : public IComponentsRetrieval,
                            public std::enable_shared_from_this<CComponentRetrieval> {
  public:
    static constexpr size_t kFilesPerWorkItem = 32;

    // One file a side needs: where it is on the source, where it goes, its checksum text and the
    // size its list gives (-1 when none).
    struct tExpectedFile {
        std::string remote;
        std::string local;
        std::string checksum;
        int64_t size = -1;
    };

    CComponentRetrieval(ePatchTypeSupported type, const FullVersion& version,
                        std::set<tRetrievalSide> sides, tRetrievalContext context);
    ~CComponentRetrieval() override;
    CComponentRetrieval(const CComponentRetrieval&) = delete;
    CComponentRetrieval& operator=(const CComponentRetrieval&) = delete;

    // Builds the readers of the source and of the cache; 0 or the reader's status.
    uint32_t Open();

    uint32_t CheckFiles(const tRetrievalSide& side, tGuardedPair<tFiles> pending,
                        tGuardedPair<tFiles> processed, tFiles& computed,
                        tGuardedPair<uint64_t> freeSpaceBytes, int* redownload,
                        tGuardedPair<std::set<std::string>> sharedNames, int* status) override;
    tSideNeed SideNeed(const tRetrievalSide& side) const override;
    // Fetches the type's lists and fills the files of every side. The two texts are not used.
    uint32_t GetSeedFiles(IMediaAccess& access, std::string& first, std::string& second) override;
    std::set<tRetrievalSide> GetSides() override { return m_sides; }
    const tComponentFolderStructs* GetFolderStructs() override { return &m_folderStructs; }

    // The fetch of a side's pending files: queued on the get-file pool in items of
    // kFilesPerWorkItem files, each fetched and verified before it is put in place
    // (VerifiedFetch.h), and none written past the size its list gave, else the size the source
    // told the check, else (a source that tells no sizes) the limit of files whose lists give no
    // size (tRetrievalContext::maxUnlistedFileBytes). A fetched file is added to `retrieved` and
    // counted; a file that cannot be fetched or fails its check is
    // logged by name and marks `*status` (the side's first failure, under the side's lock), and the
    // rest of the side's files are still fetched. PATCH_STATUS_INTERRUPTED when the job was stopped
    // before the work was queued.
    uint32_t GetFiles(const tRetrievalSide& side, std::string& baseFolder, uint64_t& freeSpaceKB,
                      tFiles& pending, tGuardedPair<tFiles> retrieved,
                      tGuardedPair<uint64_t> filesCount, tGuardedPair<uint64_t> bytesCount,
                      tRetrievalEntries& packages, tRetrievalEntries& cuPacks, int* status,
                      bool copyJob) override;
    // The download site carries no installer files apart from a side's listed files, which the
    // fetch already put in place: 0, logged.
    uint32_t GetInstallerFiles(const std::string& baseFolder, IMediaAccess& access,
                               int osId) override;
    // After the fetch: every file the side lists must now be in the cache, and a file that
    // another side fetched for it (the job's shared names) must have the checksum this side's
    // list gives (what the side fetched itself was verified on its way in, what it did not need
    // was checked by the check phase). Otherwise the side's entry is marked
    // PATCH_STATUS_FETCH_INCOMPLETE, naming the first such file, and that status is returned;
    // else 0. A side whose entry already holds a failure, or whose fetched files fall short of
    // its pending ones (the fetch phase's review marks it), is left as it is.
    uint32_t PostGetFileOperation(tRetrievalSide side, tRetrievalEntries& entries) override;
    // The cache's layout keeps no root files of its own per side: the files at a side's root
    // are listed files, fetched and verified like the others. 0 for a side this retrieval
    // serves, PATCH_STATUS_FAILED (logged) for any other.
    uint32_t PatchRootFiles(const tRetrievalSide& side) override;
    // A copy job's succeeded updates need no change here: the updates of a side are the
    // listed ones. Leaves the map as it is, 0.
    uint32_t AdjustSucceededUpdates(
        std::map<tRetrievalSide, QDInstallCommonUtils::IFolderStruct*>& succeeded) override;

    // The files of a side after GetSeedFiles (null for a side this retrieval does not serve).
    const std::vector<tExpectedFile>* ExpectedFiles(const tRetrievalSide& side) const;

  protected:
    // Fills the sides' files through AddFile, or marks a side with FailSide; a non-zero status
    // fails the whole version.
    virtual uint32_t ListFiles(IMediaAccess& access) = 0;

    // Fetches a list of the source to the retrieval's scratch folder under `name`.
    uint32_t FetchList(IMediaAccess& access, const std::string& remote, const std::string& name,
                       std::string& local);
    // Adds the file `relative` below both folders, with the size its list gives (-1: none). A
    // name that leads out of them, or a checksum that cannot be read, refuses the file (logged by
    // name) and fails the side: false.
    bool AddFile(const tRetrievalSide& side, const std::string& remoteFolder,
                 const std::string& localFolder, const std::string& relative,
                 const std::string& checksum, int64_t size = -1);
    // Adds a file whose places are already made; a checksum that cannot be read refuses it and
    // fails the side, as above. A second file of the same local place is dropped.
    bool AddExpected(const tRetrievalSide& side, tExpectedFile file);
    // Logs the refused file `name` with why, and fails the side (keeping an earlier failure).
    void RefuseFile(const tRetrievalSide& side, const std::string& name, const std::string& why);
    void FailSide(const tRetrievalSide& side, uint32_t status);
    // Logs the refusal of the side's file `local` for the symbolic link `link` in its place or
    // in a folder's on its way (FileChecksum.h: OpenInCache).
    void LogLinkRefused(const std::string& local, const std::string& link,
                        const tRetrievalSide& side);
    // The OS's name as the layouts spell it.
    static std::string OSName(int osId);
    std::string VersionText() const;

    const ePatchTypeSupported m_type;
    const FullVersion m_version;
    const std::set<tRetrievalSide> m_sides;
    const tRetrievalContext m_context;
    IPatchEvent& m_event;
    tComponentFolderStructs m_folderStructs;

  private:
    struct tWorkItem;
    struct tFetchItem;
    static void* CheckWork(void* arg);
    void Check(tWorkItem& item);
    static void* FetchWork(void* arg);
    void Fetch(tFetchItem& item);
    // Before a file of `side` goes in: whether the side's folder holds the mark the job wrote
    // (written again when the folder went away meanwhile, taking it along); false (logged) when
    // the side cannot be marked again, and then no file of it goes in.
    bool KeepSideMarked(const tRetrievalSide& side);
    // The size of a file on the source; `told` is false when the source tells no sizes.
    uint32_t SizeOf(const std::string& remote,
                    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)>& access, uint64_t& bytes,
                    bool& told);

    std::map<tRetrievalSide, std::vector<tExpectedFile>> m_files;
    std::map<tRetrievalSide, std::unordered_set<std::string>> m_locals;  // to drop duplicates
    std::map<tRetrievalSide, uint32_t> m_sideStatus;
    // Per side, its files that the check found another side fetching (filled by the check work
    // through pointers taken before it is queued; read after the fetch).
    std::map<tRetrievalSide, std::vector<const tExpectedFile*>> m_borrowed;
    // Per side, what its check found it lacks (written by the check work under the side's
    // pending-files lock, through pointers taken before it is queued; read after the check).
    std::map<tRetrievalSide, tSideNeed> m_need;
    std::unique_ptr<IMediaAccess, void (*)(IMediaAccess*)> m_prototype;
    std::atomic<bool> m_sizeUnknownLogged{false};
    std::atomic<bool> m_noSpaceRaised{false};
};

}  // namespace nPatchDownload
