// The checksum texts of cache files: one file, and every file under a folder, checksummed in
// parallel on the job's checksum pool (CheckFilePools.cpp).
#include <sys/stat.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "platform/base/FXErrorUtil.h"
#include "platform/base/PatchStatus.h"
#include "platform/fs/CZuDirectory.h"
#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogIds.h"
#include "platform/sync/QdThreadPool.h"
#include "src/cache/QDUpdateCache.h"
#include "src/shared/catalog/OSTypeLookups.h"
#include "src/shared/checksum/CRCCoder.h"
#include "src/shared/files/FileHelpers.h"

namespace {

using nPatchDownload::PATCH_STATUS_INVALID_INPUT;
using nPatchDownload::PATCH_STATUS_NO_RELATIVE_PATH;
using nPatchDownload::PATCH_STATUS_NO_WORK_RECORD;
using nPatchDownload::PATCH_STATUS_NOT_QUEUED;

// The work record of a folder walk (the walk's own record) and of one file (per-file record).
// The references point at objects of the walk, which outlive every worker: the walk waits for
// the pool before it returns.
struct CalcChecksumParams {
    std::string relativePath;  // walk: the base folder; file: the path below it
    std::string fullPath;      // file only
    bool isUnix = false;
    std::atomic<bool>* result = nullptr;  // cleared by any failure, never set again
    uint64_t jobId = 0;
    QDUpdateCache* owner = nullptr;
    std::mutex* resultLock = nullptr;
    std::vector<UpdatePatches::File>* output = nullptr;
    EvDebug* logger = nullptr;
    QdThreadPool* pool = nullptr;  // walk only
};

void* CalcCheckSumForFileUsingTP(void* arg) {
    std::unique_ptr<CalcChecksumParams> params(static_cast<CalcChecksumParams*>(arg));
    if (!params || params->result == nullptr || params->resultLock == nullptr ||
        params->output == nullptr || params->owner == nullptr || params->logger == nullptr) {
        EvDebug().Debug("CalcCheckSumForFileUsingTP",
                        "Input param to caluculate checksum cannot be empty.");
        return nullptr;
    }
    const long jobId = static_cast<long>(params->jobId);
    if (!params->result->load()) {
        return nullptr;
    }
    std::string checksum;
    if (!params->owner->CalculateFileCksumForFile(params->isUnix, params->fullPath, checksum)) {
        params->logger->DebugLvl("CalcCheckSumForFileUsingTP", 0, jobId,
                                 "Failed to caluculate checksum for File [%s] ",
                                 params->fullPath.c_str());
        params->result->store(false);
        return nullptr;
    }
    params->logger->DebugLvl("CalcCheckSumForFileUsingTP", 10, jobId, "File [%s] Checksum [%s] ",
                             params->fullPath.c_str(), checksum.c_str());
    UpdatePatches::File file;
    file.SetString(UpdatePatches::File::kName, params->relativePath);
    file.SetString(UpdatePatches::File::kChecksum, checksum);
    std::lock_guard<std::mutex> lock(*params->resultLock);
    params->output->push_back(std::move(file));
    return nullptr;
}

CZuError CalcCheckSum(const char* folder, const char* name, bool isFolder, void* context) {
    auto* walk = static_cast<CalcChecksumParams*>(context);
    if (walk == nullptr || walk->result == nullptr || walk->pool == nullptr ||
        walk->resultLock == nullptr || walk->output == nullptr || walk->owner == nullptr ||
        walk->logger == nullptr) {
        EvDebug().Debug("CalcCheckSum", "Input param to caluculate checksum cannot be empty.");
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    if (isFolder) {
        return CZuError::Success();
    }
    const long jobId = static_cast<long>(walk->jobId);
    if (folder == nullptr || name == nullptr) {
        walk->logger->DebugLvl(
            "CalcCheckSum", 0, jobId, "At lease one input param [%s], [%s] or context is empty.",
            folder != nullptr ? folder : "NULL", name != nullptr ? name : "NULL");
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_INVALID_INPUT,
                                         "Invalid input param detected.", FX_LOCATION);
    }
    walk->logger->DebugLvl("CalcCheckSum", 10, jobId, "Walking thourgh folder [%s/%s]", folder,
                           name);
    const std::string fullPath = std::string(folder) + "/" + name;
    // A symbolic link is never read through: the walk stays inside the tree it was given.
    struct stat linkStat {};
    if (::lstat(fullPath.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
        walk->logger->DebugLvl("CalcCheckSum", 1, jobId, "Passing over the link [%s]",
                               fullPath.c_str());
        return CZuError::Success();
    }
    // The name is what follows the base folder and its separator; a path that does not begin
    // with the whole base folder as a leading component is outside the walk.
    const std::string& base = walk->relativePath;
    const std::string prefix = base == "/" ? base : base + "/";
    if (fullPath.size() <= prefix.size() || fullPath.compare(0, prefix.size(), prefix) != 0) {
        walk->logger->DebugLvl("CalcCheckSum", 0, jobId,
                               "Cannot form relative Path for the file [%s]", fullPath.c_str());
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_NO_RELATIVE_PATH,
                                         "Cannot form relative Path for the file", FX_LOCATION);
    }
    std::unique_ptr<CalcChecksumParams> file(new (std::nothrow) CalcChecksumParams);
    if (!file) {
        walk->logger->DebugLvl("CalcCheckSum", 0, jobId, "Failed to create SyncUpParams object.");
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_NO_WORK_RECORD,
                                         "Failed to create SyncUpParams object.", FX_LOCATION);
    }
    file->relativePath = fullPath.substr(prefix.size());
    file->fullPath = fullPath;
    file->isUnix = walk->isUnix;
    file->result = walk->result;
    file->jobId = walk->jobId;
    file->owner = walk->owner;
    file->resultLock = walk->resultLock;
    file->output = walk->output;
    file->logger = walk->logger;
    // A file that cannot be queued would silently be missing from the list: the walk fails.
    if (walk->pool->doWork(CalcCheckSumForFileUsingTP, file.get()) == 0) {
        walk->logger->DebugLvl("CalcCheckSum", 0, jobId,
                               "Failed to queue the checksum of the file [%s]", fullPath.c_str());
        return FXErrorUtil::ErrorHResult(PATCH_STATUS_NOT_QUEUED,
                                         "Failed to queue the checksum of a file", FX_LOCATION);
    }
    file.release();  // the worker owns it now
    return CZuError::Success();
}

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
    CRCCoder coder;
    long raw = 0;
    if (!coder.GetCheckSum(path.c_str(), raw)) {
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
    std::atomic<bool> result{true};
    std::mutex resultLock;
    std::unique_ptr<CalcChecksumParams> walk(new (std::nothrow) CalcChecksumParams);
    if (!walk) {
        m_event.DebugLvl("CalculateFileCksumForDir", 0, jobId,
                         "Failed to create SyncUpParams object.");
        ReleaseCheckFileTP(key);
        return false;
    }
    walk->relativePath = WithoutTrailingSeparators(baseFolder);
    walk->isUnix = isUnix;
    walk->result = &result;
    walk->jobId = m_jobId;
    walk->owner = this;
    walk->resultLock = &resultLock;
    walk->output = &files;
    walk->logger = &logger;
    walk->pool = pool;

    std::string root = walk->relativePath;
    if (!subFolder.empty()) {
        root += "/" + subFolder;
        UnixPath(root);
    }
    const CZuError walked =
        CZuDirectory::Walk(root.c_str(), walk.get(), recursive ? -1 : 0, true, CalcCheckSum);
    if (walked.IsError()) {
        m_event.DebugLvl("CalculateFileCksumForDir", 0, jobId,
                         "Cannot walk through [%s] with return [%d], continuing.", root.c_str(),
                         static_cast<int>(walked.GetErrorCode()));
        result.store(false);
    }
    // Every item queued above must finish before the record, the flag and the lock go away.
    if (pool->waitForAllThreads(true, true, true, -1)) {
        m_event.DebugLvl("CalculateFileCksumForDir", 1, jobId,
                         "Successfully joined all threads for file-checksum in [%s]", root.c_str());
    } else {
        m_event.DebugLvl("CalculateFileCksumForDir", 1, jobId,
                         "Failed to calculate file-checksum for files in [%s]", root.c_str());
        result.store(false);
    }
    ReleaseCheckFileTP(key);
    return result.load();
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
