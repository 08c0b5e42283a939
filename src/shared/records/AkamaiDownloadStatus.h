// The reports of remote caches on their downloads from the content delivery network, kept per
// (job, client) for the poller of the remote-cache code. Reports of one download are merged: the
// counters add up, the completion code and the sides are replaced. Reading hands each contained
// object out once and a final report (one with a completion code) once. All operations are safe
// from any thread (one process-wide lock) and log through a logger of no log instance.
#pragma once

namespace UpdatePatches {
class AkamaiDownloadResp;
class AkamaiDownloadStatusResp;
}  // namespace UpdatePatches

// Stores a copy of the report, or merges it into the stored one. Always true.
bool SetAkamaiDownloadStatus(long long jobId, int clientId,
                             UpdatePatches::AkamaiDownloadResp& report);
// A copy of the stored report; then a final report is removed, and otherwise its contained
// objects are dropped so that each is handed out once. False when none is stored.
bool GetAkamaiDownloadStatus(long long jobId, int clientId, UpdatePatches::AkamaiDownloadResp& out);
// Copies of every report of the job, by client id, as the list of the out message (left unset
// when there is none). Nothing is removed. Always true.
bool GetAkamaiDownloadStatusList(long long jobId, UpdatePatches::AkamaiDownloadStatusResp& out);
// Drops every report of the job. Always true.
bool ClearAkamaiDownloadStatus(long long jobId);
// Drops the report of one client in the job, when there is one. Always true.
bool ClearAkamaiDownloadStatusOfClient(long long jobId, int clientId);
