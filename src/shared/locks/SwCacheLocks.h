// Read and write locks on a software cache, kept as lock files so that every process of the
// suite sees them: one file "P<process id>_J<job id>.lock" per holder, holding the cache path, in
// the folder "ReadLocks" or "WriteLocks" of the cache's lock folder:
//
//   <install folder of client 2>/Deployment/SwCacheLocks/<cache>[/<version>[/<OS name>]]
//
// A client's software cache (a remote cache, or the central cache of client 2) is named by the
// client's name as the database records it, whole, by every holder that locks it as a whole.
// <cache> is the cache path as it is (an absolute path adds its folders below the root; repeated
// "/" count once), so that every process of the suite that locks one cache finds the same files;
// a path with a ".." component, or one that a symbolic link would take out of the root, is
// refused (SwCacheLockFolder.h). <version> is the version's folder-name text and <OS name> the
// operating system's folder name. A lock stands
// while its holder lives and serves its job (LockFileValidity.h); the first process that looks
// deletes a stale one. The holder releases its lock by deleting its file.
//
// Taking a lock is one step for other takers: the test for conflicting locks and the creation of
// the new file happen under an exclusive file lock on the cache's lock folder, so of two processes
// racing for a write lock exactly one is granted.
#pragma once

#include <string>

class FullVersion;

// Kinds of software-cache lock.
enum TK_LOCKTYPE : int {
    TK_LOCK_READ = 1,
    TK_LOCK_WRITE = 2,
};

// Results of getLockOnSwCache.
constexpr int kSwCacheReadLocked = 1;   // a valid read lock exists (write requests only)
constexpr int kSwCacheWriteLocked = 2;  // a valid write lock exists
constexpr int kSwCacheLockGranted = 3;  // no conflicting lock; the lock file made when asked for
constexpr int kSwCacheLockError = 4;    // unknown type, refused cache path, folder or file failed

// Takes (createLock) or only tests for (not createLock) a lock on the cache, or on one version and
// operating system (1..34) of it. On a created lock `lockFile` receives the new file's path;
// otherwise it is left as it was. `ignoreCurrentProcess` passes over this process's own locks.
// Without createLock nothing is created on disk.
int getLockOnSwCache(TK_LOCKTYPE type, const std::string& cachePath, std::string& lockFile,
                     const FullVersion* version, int osId, unsigned long jobId, bool createLock,
                     bool ignoreCurrentProcess);
// As above without version and operating system. A staging cache is no longer locked: with
// `stagingCache` set the call is logged and granted without touching the disk.
int getLockOnSwCache(TK_LOCKTYPE type, const std::string& cachePath, std::string& lockFile,
                     unsigned long jobId, bool createLock, bool ignoreCurrentProcess,
                     bool stagingCache);

// True when the folder holds a valid lock file; the stale files met before it are deleted. A
// folder that cannot be listed holds no valid lock.
bool checkForValidLocks(const std::string& lockFolder, bool ignoreCurrentProcess);

// Releases the locks of a lock folder (its ReadLocks or WriteLocks) that no longer stand or that
// this process holds, deleting their files; the locks of other live holders that still serve
// their jobs stay. `standing` receives how many stay. False when the folder cannot be listed.
bool releaseOwnAndStaleLocks(const std::string& lockFolder, int& standing);
