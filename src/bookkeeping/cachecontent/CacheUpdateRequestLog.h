// The request log of the cache update: every cache update request handed to the database is kept
// as a file "cacheUpdateRequest_<seconds since the epoch>.xml" in the folder "DownloadSoftware"
// of the suite's temporary folder, and files of that name older than 90 days are pruned after
// each successful request.
//
// The folder lies below the home and is shared with the suite's other programs, so the log never
// trusts what it finds there: a file is created afresh (O_EXCL, mode 0600) without following a
// symbolic link, and the prune removes only regular files whose whole name is a request log's,
// never following or removing a link. Two requests within one second leave only the second.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Export.h"
#include "platform/log/EvDebug.h"

// The base name of the request log files.
extern UPD_EXPORT const char* CACHE_UPDATE_REQ_LOG_FILE_NAME;

// The request logs' folder into `folder`, created with its missing parents. False (logged under
// "[CreateTempDirectory]") when there is no temporary folder, the folder cannot be created, or
// it is not a folder (a symbolic link included).
UPD_EXPORT bool CreateTempDirectory(std::string& folder, EvDebug& log, int jobId);

// Writes `xml` as it is to the request log file of the current second. False (logged under
// "[LogXMLToTempDirectory]") when the folder or the file cannot be made or written.
UPD_EXPORT bool LogXMLToTempDirectory(std::string& xml, EvDebug& log, int jobId);

// Removes the request log files last modified more than 90 days ago. False only when the folder
// cannot be made; files that cannot be removed are logged and left.
UPD_EXPORT bool PruneOldEntriesFromTempDirectory(EvDebug& log, int jobId);

namespace upd::bookkeeping {
// The age beyond which a request log file is pruned.
inline constexpr int64_t kRequestLogRetentionSeconds = 90LL * 86400;
// Whether `name` is a request log file's name: the base name, "_", decimal digits, ".xml".
bool IsRequestLogFileName(const std::string& name);
}  // namespace upd::bookkeeping
