// The checksum texts of cache files: one file, and every file under a folder, checksummed in
// parallel on the job's checksum pool (CheckFilePools.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PatchStatus.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/sync/QdThreadPool.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/cachelayout/DownloadBookkeeping.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/checksum/FileCrc.h"
#include "src/shared/files/FileHelpers.h"

namespace {

using nPatchDownload::PATCH_STATUS_NO_RELATIVE_PATH;
using nPatchDownload::PATCH_STATUS_NOT_QUEUED;

// One task of a walk: a folder to list or a file to checksum.
struct WalkTask {
    std::string path;  // the full path
    int level = 0;     // folders: how many levels below the walk's start
    bool isFolder = false;
};

// A folder walk shared by the calling thread and up to one work item per pool thread: each takes
// tasks from the walk's queue until it finds the queue empty. Listing a folder queues its files
// and sub-folders, so folders are listed and files checksummed on every thread at once, and a
// pool item and its wake-up are paid per run of tasks, not per file. The walk outlives every
// item: its caller waits for the pool before it returns.
struct ChecksumWalk {
    std::string prefix;  // what every full path begins with: the base folder and a separator
    int depth = -1;      // levels below the start that are listed (-1: all)
    bool isUnix = false;
    long jobId = 0;
    QDUpdateCache* owner = nullptr;
    EvDebug* logger = nullptr;
    QdThreadPool* pool = nullptr;
    int maxItems = 1;                // work items at most at once: the pool's threads
    std::atomic<bool> result{true};  // cleared by any failure, never set again

    std::mutex lock;  // guards the members below
    std::deque<WalkTask> queue;
    int items = 0;                       // work items started and not yet ended
    std::condition_variable itemsEnded;  // told when `items` comes to 0
    CZuError walkError;  // the first failure to list or queue; nothing is queued after it
    std::vector<UpdatePatches::File>* output = nullptr;
};

// Ends the walk with this failure unless it ended already; tasks still queued are passed over.
void FailWalk(ChecksumWalk& walk, const CZuError& error) {
    walk.result.store(false);
    std::lock_guard<std::mutex> lock(walk.lock);
    if (!walk.walkError.IsError()) {
        walk.walkError = error;
    }
}

// One file: its checksum text appended to `done`, or the walk failed.
void CheckOneFile(ChecksumWalk& walk, const std::string& fullPath,
                  std::vector<UpdatePatches::File>& done) {
    if (!walk.result.load()) {
        return;
    }
    std::string checksum;
    if (!walk.owner->CalculateFileCksumForFile(walk.isUnix, fullPath, checksum)) {
        walk.logger->DebugLvl("CalcCheckSumForFileUsingTP", 0, walk.jobId,
                              "Failed to caluculate checksum for File [%s] ", fullPath.c_str());
        walk.result.store(false);
        return;
    }
    walk.logger->DebugLvl("CalcCheckSumForFileUsingTP", 10, walk.jobId, "File [%s] Checksum [%s] ",
                          fullPath.c_str(), checksum.c_str());
    UpdatePatches::File entry;
    entry.SetString(UpdatePatches::File::kName, fullPath.substr(walk.prefix.size()));
    entry.SetString(UpdatePatches::File::kChecksum, checksum);
    done.push_back(std::move(entry));
}

// A file entry of a listed folder: queued for its checksum, passed over (a link), or the walk
// fails (outside the base folder).
bool AddFile(ChecksumWalk& walk, const std::string& folder, const SZuDirEntry& entry,
             std::vector<WalkTask>& found) {
    walk.logger->DebugLvl("CalcCheckSum", 10, walk.jobId, "Walking thourgh folder [%s/%s]",
                          folder.c_str(), entry.name.c_str());
    WalkTask file;
    file.path.reserve(folder.size() + 1 + entry.name.size());
    file.path.append(folder).append(1, '/').append(entry.name);
    // The mark of a side's incomplete download and a fetch's partial copy are the download's
    // bookkeeping, no files of the side: never checksummed, so never counted, compared or sent.
    if (upd::cachelayout::IsDownloadBookkeeping(entry.name)) {
        walk.logger->DebugLvl("CalcCheckSum", 10, walk.jobId,
                              "Passing over the download's own file [%s]", file.path.c_str());
        return true;
    }
    // A symbolic link is never read through: the walk stays inside the tree it was given.
    if (entry.isLink) {
        walk.logger->DebugLvl("CalcCheckSum", 1, walk.jobId, "Passing over the link [%s]",
                              file.path.c_str());
        return true;
    }
    // The name is what follows the base folder and its separator; a path that does not begin
    // with the whole base folder as a leading component is outside the walk.
    const std::string& prefix = walk.prefix;
    if (file.path.size() <= prefix.size() || file.path.compare(0, prefix.size(), prefix) != 0) {
        walk.logger->DebugLvl("CalcCheckSum", 0, walk.jobId,
                              "Cannot form relative Path for the file [%s]", file.path.c_str());
        FailWalk(walk,
                 FXErrorUtil::ErrorHResult(PATCH_STATUS_NO_RELATIVE_PATH,
                                           "Cannot form relative Path for the file", FX_LOCATION));
        return false;
    }
    found.push_back(std::move(file));
    return true;
}

// Lists one folder into `found`: its files, and its sub-folders while the depth allows. A
// missing start folder walks as empty; any other listing failure fails the walk.
void ListFolder(ChecksumWalk& walk, const WalkTask& folder, std::vector<WalkTask>& found) {
    if (folder.level > CZuDirectory::kMaxWalkDepth) {
        FailWalk(walk, FXErrorUtil::ErrnoError(
                           ELOOP, "Folder tree too deep at [" + folder.path + "]", FX_LOCATION));
        return;
    }
    std::vector<SZuDirEntry> entries;
    if (const CZuError listed = CZuDirectory::List(folder.path, entries); listed.IsError()) {
        if (folder.level != 0 || listed.GetErrorCode() != ENOENT) {
            FailWalk(walk, listed);
        }
        return;
    }
    for (const SZuDirEntry& entry : entries) {
        if (!entry.isFolder) {
            if (!AddFile(walk, folder.path, entry, found)) {
                return;
            }
        } else if (!entry.isLink && (walk.depth < 0 || folder.level < walk.depth)) {
            found.push_back(WalkTask{folder.path + "/" + entry.name, folder.level + 1, true});
        }
    }
}

// How many tasks a thread takes at once: a share of the queue, so that the threads stay busy
// without taking the lock for every file, and one at a time near the end, so that no thread
// sits on files while others have none.
size_t TakeCount(size_t queued, int threads) {
    const size_t share = queued / (2 * static_cast<size_t>(std::max(threads, 1) + 1));
    return std::clamp<size_t>(share, 1, 16);
}

void* CalcCheckSumForFilesUsingTP(void* arg);

// Adds what a listing found to the queue (none after a failure) and starts a work item for it
// while fewer run than the pool has threads. Called with the walk's lock held.
void QueueFoundLocked(ChecksumWalk& walk, std::vector<WalkTask>& found) {
    if (walk.walkError.IsError() || found.empty()) {
        found.clear();
        return;
    }
    for (WalkTask& task : found) walk.queue.push_back(std::move(task));
    found.clear();
    while (walk.items < walk.maxItems && walk.items < static_cast<int>(walk.queue.size())) {
        // The pool takes its own lock, never ours: no order to get wrong.
        if (walk.pool->doWork(CalcCheckSumForFilesUsingTP, &walk) == 0) {
            walk.logger->DebugLvl("CalcCheckSum", 0, walk.jobId,
                                  "Failed to queue the checksum of the file [%s]",
                                  walk.queue.back().path.c_str());
            walk.walkError = FXErrorUtil::ErrorHResult(
                PATCH_STATUS_NOT_QUEUED, "Failed to queue the checksum of a file", FX_LOCATION);
            walk.result.store(false);
            return;
        }
        ++walk.items;
    }
}

// Runs tasks from the queue until it is empty; the checksums go to the walk's list in one step
// at the end. `item`: the caller is a work item of the pool (else the walk's own thread).
void RunTasks(ChecksumWalk& walk, bool item) {
    std::vector<UpdatePatches::File> done;
    std::vector<WalkTask> taken;
    std::vector<WalkTask> found;
    std::unique_lock<std::mutex> lock(walk.lock);
    while (!walk.queue.empty()) {
        const size_t count = std::min(TakeCount(walk.queue.size(), walk.items), walk.queue.size());
        taken.clear();
        for (size_t i = 0; i < count; ++i) {
            taken.push_back(std::move(walk.queue.front()));
            walk.queue.pop_front();
        }
        const bool stopped = walk.walkError.IsError();
        lock.unlock();
        for (const WalkTask& task : taken) {
            if (stopped) {
                break;
            }
            if (task.isFolder) {
                ListFolder(walk, task, found);
            } else {
                CheckOneFile(walk, task.path, done);
            }
        }
        lock.lock();
        QueueFoundLocked(walk, found);
    }
    // Ended under the lock held by whoever queues: a task queued after this starts an item of
    // its own.
    std::move(done.begin(), done.end(), std::back_inserter(*walk.output));
    if (item && --walk.items == 0) {
        walk.itemsEnded.notify_all();
    }
}

// The work item. The walk is complete before any item is queued.
void* CalcCheckSumForFilesUsingTP(void* arg) {
    auto* walk = static_cast<ChecksumWalk*>(arg);
    if (walk == nullptr) {
        EvDebug().Debug("CalcCheckSumForFileUsingTP",
                        "Input param to caluculate checksum cannot be empty.");
        return nullptr;
    }
    RunTasks(*walk, true);
    return nullptr;
}

// The largest read buffer a thread keeps between files.
constexpr size_t kKeptBufferBytes = 1 << 20;

// The folder without trailing separators ("/" stays "/").
std::string WithoutTrailingSeparators(std::string folder) {
    UnixPath(folder);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace

bool QDUpdateCache::CalculateFileCksumForFile(int osId, std::string path, std::string& checksum) {
    return CalculateFileCksumForFile(IsUnix(osId), path, checksum);
}

bool QDUpdateCache::CalculateFileCksumForFile(bool isUnix, std::string path,
                                              std::string& checksum) {
    UnixPath(path);
    // The read buffer stays with the thread, so a walk over many small files allocates once per
    // worker; one grown for a large file is let go, not kept for the thread's lifetime.
    thread_local upd::shared::crc32detail::ReadBuffer buffer;
    long raw = 0;
    const bool read =
        upd::shared::crc32detail::ChecksumFile(path.c_str(), CRCCoder::kBlockSize, buffer, raw);
    buffer.Trim(kKeptBufferBytes);
    if (!read) {
        m_event.DebugLvl("CalculateFileCksumForFile", 0, static_cast<long>(m_jobId),
                         "GetCheckSum failed for file [%s]", path.c_str());
        return false;
    }
    char text[100];
    const uint64_t rawBits = static_cast<uint64_t>(raw);
    if (isUnix) {
        const uint64_t converted = ~rawBits;
        std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(converted));
        m_event.DebugLvl("CalculateFileCksumForFile", 10, static_cast<long>(m_jobId),
                         "Unix checksum: Calculated=[%lld] Converted=[%s] Raw=[%lld]",
                         static_cast<long long>(converted), text, static_cast<long long>(raw));
    } else {
        const uint64_t converted = rawBits ^ 0xFFFFFFFF00000000ULL;
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(converted));
        m_event.DebugLvl("CalculateFileCksumForFile", 10, static_cast<long>(m_jobId),
                         "Windows checksum: Calculated=[%lld] Converted=[%s] Raw=[%lld]",
                         static_cast<long long>(converted), text, static_cast<long long>(raw));
    }
    checksum = text;
    return true;
}

bool QDUpdateCache::CalculateFileCksumForDir(std::string baseFolder, std::string subFolder,
                                             bool isUnix, bool recursive,
                                             std::vector<UpdatePatches::File>& files) {
    EvDebugFileInstance logInstance;
    EvDebug logger;
    if (logger.initialize(&logInstance, platform::log::kUpdateUtilLogId, 0, false, "") != 0) {
        return false;
    }
    logger.setJobId(static_cast<long>(m_jobId));
    const long jobId = static_cast<long>(m_jobId);
    const uint32_t key = static_cast<uint32_t>(m_jobId & 0xFFFFFFFFu);
    QdThreadPool* pool = GetCheckFileTP(key);
    if (pool == nullptr) {
        m_event.DebugLvl("CalculateFileCksumForDir", 0, jobId, "Failed to get ThreadPool object.");
        return false;
    }
    ChecksumWalk walk;
    const std::string base = WithoutTrailingSeparators(baseFolder);
    walk.prefix = base == "/" ? base : base + "/";
    walk.depth = recursive ? -1 : 0;
    walk.isUnix = isUnix;
    walk.jobId = jobId;
    walk.owner = this;
    walk.logger = &logger;
    walk.pool = pool;
    walk.maxItems = std::max(pool->getMaxThreads(), 1);
    walk.output = &files;

    std::string root = base;
    if (!subFolder.empty()) {
        root += "/" + subFolder;
        UnixPath(root);
    }
    // The start must be a folder; a missing one walks as empty.
    struct stat rootStatus {};
    if (::stat(root.c_str(), &rootStatus) == 0 && !S_ISDIR(rootStatus.st_mode)) {
        FailWalk(walk, FXErrorUtil::ErrnoError(ENOTDIR, "Cannot walk [" + root + "]", FX_LOCATION));
    } else {
        {
            std::lock_guard<std::mutex> lock(walk.lock);
            walk.queue.push_back(WalkTask{root, 0, true});
        }
        RunTasks(walk, false);
    }
    // The walk is over when its items have ended too: they may still be listing folders.
    CZuError walked;
    {
        std::unique_lock<std::mutex> lock(walk.lock);
        walk.itemsEnded.wait(lock, [&walk] { return walk.items == 0; });
        walked = walk.walkError;
    }
    if (walked.IsError()) {
        m_event.DebugLvl("CalculateFileCksumForDir", 0, jobId,
                         "Cannot walk through [%s] with return [%d], continuing.", root.c_str(),
                         static_cast<int>(walked.GetErrorCode()));
        walk.result.store(false);
    }
    // Every item queued above must finish before the record, the flag and the lock go away.
    if (pool->waitForAllThreads(true, true, true, -1)) {
        m_event.DebugLvl("CalculateFileCksumForDir", 1, jobId,
                         "Successfully joined all threads for file-checksum in [%s]", root.c_str());
    } else {
        m_event.DebugLvl("CalculateFileCksumForDir", 1, jobId,
                         "Failed to calculate file-checksum for files in [%s]", root.c_str());
        walk.result.store(false);
    }
    ReleaseCheckFileTP(key);
    return walk.result.load();
}

void QDUpdateCache::PrintFileCheckSumList(const std::vector<UpdatePatches::File>* files) {
    if (files == nullptr) {
        return;
    }
    for (const UpdatePatches::File& file : *files) {
        m_event.DebugLvl("", 1, static_cast<long>(m_jobId), "[%s : %s]",
                         file.GetStringOr(UpdatePatches::File::kName).c_str(),
                         file.GetStringOr(UpdatePatches::File::kChecksum).c_str());
    }
}

void QDUpdateCache::PrintFileCheckSumList(const std::vector<UpdatePatches::BinaryV11>* files) {
    if (files == nullptr) {
        return;
    }
    for (const UpdatePatches::BinaryV11& file : *files) {
        m_event.DebugLvl("", 1, static_cast<long>(m_jobId), "[%s : %s]",
                         file.GetStringOr(UpdatePatches::BinaryV11::kPath).c_str(),
                         file.GetStringOr(UpdatePatches::BinaryV11::kChecksum).c_str());
    }
}
