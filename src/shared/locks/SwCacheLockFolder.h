// Where the lock files of a software cache live (SwCacheLocks.h).
#pragma once

#include <string>

class EvDebug;
class FullVersion;

namespace upd::shared {

// The lock folder of the cache (and version and OS, when given): the lock root, "/", the cache
// path as it is, so that every process of the suite that locks the same cache finds the same
// files, then "/<version>" and "/<OS name>". Repeated "/" are written once and a trailing "/" is
// dropped. False (logged) when the root is unknown, or when the cache path is empty, holds a NUL
// or a ".." component, names no folder below the root, or the folder (or its ReadLocks or
// WriteLocks folder) would reach outside the root through a symbolic link. `root` receives the
// lock root.
bool BuildLockFolder(EvDebug& log, const std::string& cachePath, const FullVersion* version,
                     int osId, std::string& folder, std::string& root);

// Whether `path`, with every symbolic link among its existing components resolved, lies strictly
// below `root` (resolved alike). Logged when not.
bool StaysBelowRoot(EvDebug& log, const std::string& path, const std::string& root);

// The folder below which lock folders live: the install folder of the central server's own
// client (2) + "/Deployment/SwCacheLocks". False (logged) when the install folder is unknown.
bool GetLockRoot(EvDebug& log, std::string& root);

// Whether the job manager runs the job (a database that cannot answer counts as running).
bool IsJobRunning(long long jobId);

}  // namespace upd::shared
