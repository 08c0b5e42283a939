// What the central server keeps of one remote cache's reports on one download from the content
// delivery network (a row of the reports table), and the rules by which a report joins it. No
// database here: DownloadReportRows.h reads and writes the rows.
#pragma once

#include <cstdint>
#include <string>

class CNMessageBase;

namespace UpdatePatches {
class AkamaiDownloadResp;
}  // namespace UpdatePatches

namespace upd::db {

struct DownloadReportRecord {
    long long jobId = 0;
    int clientId = 0;
    int64_t toDownload = 0;
    int64_t downloaded = 0;
    int64_t countersSet = 0;  // kToDownloadSet | kDownloadedSet: which counts a report gave
    bool ended = false;       // a report carried the result code
    int64_t resultCode = 0;
    int64_t reportedAt = 0;  // Unix time of the last report taken
};

inline constexpr int64_t kToDownloadSet = 1;
inline constexpr int64_t kDownloadedSet = 2;

// Empty when every count the report gives is 0 or more, else why not (a download has no negative
// count); needs nothing kept.
std::string NegativeCountReason(const CNMessageBase& report);

// Joins the report to the record: the counts it gives add up, a result code ends the download and
// replaces the kept one, except that a kept failure never turns into a success (the two reports
// may come from sessions taken at once, and the cache is in step only when every report of its
// download said so). False with the reason, the record unchanged, when a count is negative or a
// sum would pass the largest 64-bit number. `failureStands` tells whether a success was refused.
bool MergeReport(const UpdatePatches::AkamaiDownloadResp& report, DownloadReportRecord& record,
                 bool& failureStands, std::string& why);

// The message the job's poller gets for a record: the counts a report gave, the result code once
// the download ended, the cache's client id and the job.
UpdatePatches::AkamaiDownloadResp MessageOf(const DownloadReportRecord& record);

// "files to download [..], downloaded [..], under way|ended with result [..]", for the log.
std::string CountsText(const DownloadReportRecord& record);

}  // namespace upd::db
