// The table in which the central server keeps what the remote caches report of their downloads
// from the content delivery network, one row per sync-up job and remote cache, until the job's
// poller clears them: a report outlives a restart of the server that took it. Only what the
// poller's answer needs is kept (src/db/reports/DownloadReports.h): the summed counts of
// files to download and downloaded, which of them any report set, whether the download ended and
// its result code, and when the row last changed.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db::schema {

inline constexpr const char* kDownloadReportsTableName = "UpdDownloadReports";

// countersSet: 1 when a report gave the files to download, 2 when one gave the files downloaded.
// ended: 1 once a report carried the result code (resultCode then holds it). reportedAt: Unix
// time of the last report.
inline constexpr DBColumnDesc kDownloadReportsColumns[] = {
    {"jobId", "b"},       {"clientId", "i"}, {"filesToDownload", "b"}, {"filesDownloaded", "b"},
    {"countersSet", "i"}, {"ended", "i"},    {"resultCode", "i"},      {"reportedAt", "x"}};
inline constexpr const char* kDownloadReportsKeys[] = {"jobId", "clientId"};
inline constexpr DBObjectDesc kDownloadReportsTable{.name = kDownloadReportsTableName,
                                                    .columns = kDownloadReportsColumns,
                                                    .keys = kDownloadReportsKeys,
                                                    .indexes = {}};

inline constexpr std::size_t kDownloadReportsColumnCount = std::size(kDownloadReportsColumns);

// The position of a column in the descriptor; a name it lacks does not compile.
consteval std::size_t DownloadReportsColumn(std::string_view name) {
    for (std::size_t i = 0; i < kDownloadReportsColumnCount; ++i)
        if (name == kDownloadReportsColumns[i].name)
            return i;
    throw "no such column in the download reports table";
}

}  // namespace platform::db::schema
