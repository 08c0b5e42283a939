// Where the lock files of a software cache live (SwCacheLocks.h).
#pragma once

#include <string>

class EvDebug;
class FullVersion;

namespace upd::shared {

// The cache name as one folder name: "/", "\", "%", control characters and DEL are written as
// %XX, and a name that would still read as "." or ".." has its dots written so, so that no cache
// name reaches outside the lock root. A plain name (a client name) stays as it is; a very long one
// is cut and given a hash of the whole. Empty for an empty name.
std::string CacheFolderName(const std::string& cachePath);

// The lock folder of the cache (and version and OS, when given) below the lock root. False
// (logged) when the root is unknown, the name is unusable, or the result would not lie below the
// root.
bool BuildLockFolder(EvDebug& log, const std::string& cachePath, const FullVersion* version,
                     int osId, std::string& folder);

// The folder below which lock folders live: the install folder of the central server's own
// client (2) + "/Deployment/SwCacheLocks". False (logged) when the install folder is unknown.
bool GetLockRoot(EvDebug& log, std::string& root);

// Whether the job manager runs the job (a database that cannot answer counts as running).
bool IsJobRunning(long long jobId);

}  // namespace upd::shared
