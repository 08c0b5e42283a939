// What the central server's patch data manager's files share: the central server's own client id,
// the isolation its reads run with, the job errors it raises, and the one-row read with the log
// lines every operation writes for a database failure and a missing row.
#pragma once

#include <cstdint>
#include <string>

class DBtable;

namespace nPatchDownload {

class IPatchEvent;

namespace datamanager {

// The central server is client 2 in the database.
inline constexpr int kCentralServerClientId = 2;
// Reads run read-uncommitted (isolation type 4).
inline constexpr unsigned kReadUncommitted = 4;

// Job errors (event message ids) with job status 2.
inline constexpr int kDownloadConfigJobError = 0x44000005;    // the download configuration
inline constexpr int kServicePackQueryJobError = 0x440001A3;  // the newest service pack
inline constexpr int kCUQueryJobError = 0x440001D8;           // the maintenance release

// Runs `statement` for its one row (isolation type 4 when `uncommitted`). 0 with the row in the
// statement; otherwise 0x80000018 after "Failed to <action> with DB error [rc:text]" or, when
// there is no row, "Empty data retrieved", both logged on `sink` under `fn`.
uint32_t ReadOneRow(DBtable& statement, bool uncommitted, IPatchEvent& sink, const char* fn,
                    const std::string& action);

}  // namespace datamanager
}  // namespace nPatchDownload
