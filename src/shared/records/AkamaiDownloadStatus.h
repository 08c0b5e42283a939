// The reports of remote caches on their downloads from the content delivery network, kept per
// (job, client) for the poller of the remote-cache code, in the database (the table of
// platform/dbcatalog/schema/DownloadReportTable.h): a report outlives a restart of the server that
// took it, and every process of the home sees the same reports.
//
// Only what the poller's answer needs is kept: the counts of files to download and downloaded,
// summed over the reports of one download, and whether the download ended with which result code
// (the last report that carried one gives it). The sides and appliance systems a report names are
// recorded as the cache's content by the handler that takes the report, not here; the messages
// handed out carry the counts, the result code once the download ended, the client id and the job.
//
// Bounds: a count below 0, or a sum that would pass the largest 64-bit number, refuses the report
// (nothing of it is kept). The number of rows is bounded by the setting "UpdateFlags"/
// "nMaxContentDeliveryReports" (kDefaultMaxDownloadReports when missing or out of range): a report
// that would need a new row beyond it first drops the reports of the oldest job whose downloads
// have all ended, and is refused when there is none. Each report kept is logged on one line with
// its counts.
//
// Writers are serialised through the database (one transaction each, the table locked on
// PostgreSQL), so the operations are safe from any thread and process. They log through a logger
// of no log instance. The suite's other libraries that drive remote-cache sync-ups in the same
// process reach the reports through the exported forms (the report by reference, the list, the
// clearing of a job), as they reach the other per-job registries (JobRegistries.h).
#pragma once

#include <string>

#include "platform/base/Export.h"

namespace UpdatePatches {
class AkamaiDownloadResp;
class AkamaiDownloadStatusResp;
}  // namespace UpdatePatches

// The number of reports kept when the setting gives none, and the range the setting may take.
constexpr long long kDefaultMaxDownloadReports = 10000;
constexpr long long kMaxDownloadReportsLimit = 1000000;

// Stores the report, or merges it into the stored one: a count the report gives is added to the
// stored one, a result code replaces the stored one. False, with the reason in `why` (logged),
// when the report is refused or the database fails; nothing is then changed.
bool SetAkamaiDownloadStatus(long long jobId, int clientId,
                             const UpdatePatches::AkamaiDownloadResp& report, std::string& why);
// The same, the reason only logged.
UPD_EXPORT bool SetAkamaiDownloadStatus(long long jobId, int clientId,
                                        UpdatePatches::AkamaiDownloadResp& report);
// Whether SetAkamaiDownloadStatus would take the report now (its counts, their sums and the room
// for it), without changing anything; false with the reason in `why`.
bool CanSetAkamaiDownloadStatus(long long jobId, int clientId,
                                const UpdatePatches::AkamaiDownloadResp& report, std::string& why);
// The stored report of the key, nothing consumed. False when none is stored or the database
// fails.
bool FindAkamaiDownloadStatus(long long jobId, int clientId,
                              UpdatePatches::AkamaiDownloadResp& out);
// The stored report; a final one (the download ended) is then removed, so that it is handed out
// once. False when none is stored or the database fails.
UPD_EXPORT bool GetAkamaiDownloadStatus(long long jobId, int clientId,
                                        UpdatePatches::AkamaiDownloadResp& out);
// Every report of the job, by client id, as the list of the out message (left unset when there is
// none). Nothing is removed. False (the out message untouched) when the database fails.
UPD_EXPORT bool GetAkamaiDownloadStatusList(long long jobId,
                                            UpdatePatches::AkamaiDownloadStatusResp& out);
// Drops every report of the job. False when the database fails.
UPD_EXPORT bool ClearAkamaiDownloadStatus(long long jobId);
// Drops the report of one client in the job, when there is one. False when the database fails.
bool ClearAkamaiDownloadStatusOfClient(long long jobId, int clientId);
