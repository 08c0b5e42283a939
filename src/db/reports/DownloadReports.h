// The reports of remote caches on their downloads from the content delivery network, kept per
// (job, cache) for the job's poller in the database (the table of
// platform/dbcatalog/schema/DownloadReportTable.h, rows in DownloadReportRows.h): a report
// outlives a restart of the server that took it, and every process of the home sees the same
// reports.
//
// Only what the poller's answer needs is kept (DownloadReportRecord.h): the summed counts and the
// result code. The sides and appliance systems a report names (its fields 4 to 6) are recorded as
// the cache's content by the handler that receives the report, whether or not it is kept here;
// they are not kept here and no read hands them out.
//
// A report is taken only from a cache that the job handed to the content delivery network and
// whose outcome the job's poller has not recorded yet (ContentDeliveryHandover.h): a report for
// any other job, or for one whose reports were cleared, would leave a row that never ends.
//
// Bounds: the setting "UpdateFlags"/"nMaxContentDeliveryReports" (kDefaultMaxDownloadReports when
// missing or outside 1 to kMaxDownloadReportsLimit, read through the checked settings reader) is
// shared out among the registered remote caches: each keeps at most limit / caches rows (at least
// one), so no cache's reports can fill the table for the others. A report that needs a new row
// beyond its cache's share first drops that cache's own report of the download that ended longest
// ago among those whose job no longer waits for the cache's outcome (ContentDeliveryHandover.h:
// the poller reads the reports without removing them, so only the handover tells whether it took
// the outcome), never another cache's; when there is none such it is refused, so that a job never
// loses the outcome it waits for.
//
// Each write is one transaction (the table locked against other writers on PostgreSQL) holding
// its checks and its write, so the operations are safe from any thread and process. They log
// through a logger of no log instance. The suite's other libraries that drive remote-cache
// sync-ups reach the reports through the exported forms.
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

// Stores the report, or merges it into the stored one (DownloadReportRecord.h). False, with the
// reason in `why` (logged), when the report is refused or the database fails; nothing is then
// changed.
bool SetAkamaiDownloadStatus(long long jobId, int clientId,
                             const UpdatePatches::AkamaiDownloadResp& report, std::string& why);
// The same, the reason only logged.
UPD_EXPORT bool SetAkamaiDownloadStatus(long long jobId, int clientId,
                                        UpdatePatches::AkamaiDownloadResp& report);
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
