#include "src/shared/locks/SwCacheLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/CZuString.h"
#include "platform/base/PosixIo.h"
#include "platform/log/EvDebug.h"
#include "platform/sync/CurrentIds.h"
#include "src/shared/files/FileHelpers.h"
#include "src/shared/locks/SwCacheLockFolder.h"

namespace {

constexpr const char* kFunction = "getLockOnSwCache";
// Held while a taker tests for other locks and writes its own; it never counts as a lock.
constexpr const char* kGuardName = "SwCacheLock.guard";

// Creates the folder with its parents and checks again, now that it exists, that no link took it
// out of the lock root.
bool CreateLockFolder(EvDebug& log, const std::string& folder, const std::string& root) {
    if (!recursiveCreateDir(folder.c_str())) {
        log.Debug(kFunction, "Failed to create the lock folder [%s]", folder.c_str());
        return false;
    }
    return upd::shared::StaysBelowRoot(log, folder, root);
}

// An exclusive flock on the guard file of a lock folder, released when the object goes (and by
// the kernel should the process die).
class LockFolderGuard {
  public:
    LockFolderGuard() = default;
    LockFolderGuard(const LockFolderGuard&) = delete;
    LockFolderGuard& operator=(const LockFolderGuard&) = delete;

    bool Take(EvDebug& log, const std::string& folder, const std::string& root) {
        if (!CreateLockFolder(log, folder, root))
            return false;
        const std::string path = folder + "/" + kGuardName;
        m_fd = platform::base::OpenNoFollow(path.c_str(), O_RDWR | O_CREAT, 0644);
        const int err = m_fd.valid() ? platform::base::LockFd(m_fd.get(), LOCK_EX) : errno;
        if (err != 0) {
            log.Debug(kFunction, "Failed to lock [%s], errno %d", path.c_str(), err);
            return false;
        }
        return true;
    }

  private:
    platform::base::UniqueFd m_fd;  // closing releases the lock
};

// A lock folder holds locks when it has a non-empty file, or when that cannot be told.
bool HoldsLocks(const std::string& folder) {
    return !IsFileEmpty(folder.c_str());
}

bool HasValidLock(const std::string& folder, bool ignoreCurrentProcess) {
    return HoldsLocks(folder) && checkForValidLocks(folder, ignoreCurrentProcess);
}

// Writes the lock file; its path goes to `lockFile`. A file that could not be written whole is
// removed again: an empty lock file would count as no lock at all.
int CreateLockFile(EvDebug& log, const std::string& folder, const std::string& root,
                   const std::string& cachePath, unsigned long jobId, std::string& lockFile) {
    if (!CreateLockFolder(log, folder, root))
        return kSwCacheLockError;
    const std::string path =
        CZuString::Format("{1}/P{2}_J{3}.lock", folder, GetCurrentProcessId(), jobId).str();
    platform::base::UniqueFd fd =
        platform::base::OpenNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd.valid()) {
        log.Debug(kFunction, "Failed to create the lock file [%s]", path.c_str());
        return kSwCacheLockError;
    }
    const bool written = platform::base::WriteAll(fd.get(), cachePath) == 0;
    const bool closed = fd.Close() == 0;
    if (!written || !closed) {
        log.Debug(kFunction, "Failed to create the lock file [%s]", path.c_str());
        ::unlink(path.c_str());
        return kSwCacheLockError;
    }
    log.Debug(kFunction, "Created lock file [%s]", path.c_str());
    lockFile = path;
    return kSwCacheLockGranted;
}

}  // namespace

int getLockOnSwCache(TK_LOCKTYPE type, const std::string& cachePath, std::string& lockFile,
                     const FullVersion* version, int osId, unsigned long jobId, bool createLock,
                     bool ignoreCurrentProcess) {
    EvDebug log;
    if (type != TK_LOCK_READ && type != TK_LOCK_WRITE) {
        log.Debug(kFunction, "Invalid lock type %d", static_cast<int>(type));
        return kSwCacheLockError;
    }
    std::string folder;
    std::string root;
    if (!upd::shared::BuildLockFolder(log, cachePath, version, osId, folder, root))
        return kSwCacheLockError;
    const std::string readFolder = folder + "/ReadLocks";
    const std::string writeFolder = folder + "/WriteLocks";

    // Test and creation are one step for every other taker. A mere test takes no guard: it
    // creates nothing, and its answer is only ever a snapshot.
    LockFolderGuard guard;
    if (createLock && !guard.Take(log, folder, root))
        return kSwCacheLockError;

    if (type == TK_LOCK_WRITE && HasValidLock(readFolder, ignoreCurrentProcess))
        return kSwCacheReadLocked;
    if (HasValidLock(writeFolder, ignoreCurrentProcess))
        return kSwCacheWriteLocked;
    if (!createLock)
        return kSwCacheLockGranted;
    return CreateLockFile(log, type == TK_LOCK_READ ? readFolder : writeFolder, root, cachePath,
                          jobId, lockFile);
}

int getLockOnSwCache(TK_LOCKTYPE type, const std::string& cachePath, std::string& lockFile,
                     unsigned long jobId, bool createLock, bool ignoreCurrentProcess,
                     bool stagingCache) {
    if (stagingCache) {
        EvDebug log;
        log.Debug(kFunction, "Staging cache is no longer supported, skipping the lock");
        return kSwCacheLockGranted;
    }
    return getLockOnSwCache(type, cachePath, lockFile, nullptr, 0, jobId, createLock,
                            ignoreCurrentProcess);
}
