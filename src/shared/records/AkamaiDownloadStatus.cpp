#include "src/shared/records/AkamaiDownloadStatus.h"

#include <map>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/msg/classes/UpdatePatchesAkamai.h"
#include "src/shared/jobs/JobRegistryTypes.h"
#include "src/shared/locks/QdCriticalSection.h"

namespace {

using UpdatePatches::AkamaiDownloadResp;

// The reports of one process and their lock, built when the library is loaded.
QdCriticalSection csAkamaiDownloadStatusLock;
std::map<JobClientStruct, AkamaiDownloadResp> g_AkamaiDownloadStatus;

// stored field = (stored field when set, else 0) + new field, for a counter the new report has.
void AddCounter(AkamaiDownloadResp& stored, const AkamaiDownloadResp& report, int position) {
    if (!report.isSet(position))
        return;
    stored.SetInt(position, stored.GetIntOr(position, 0) + report.GetIntOr(position, 0));
}

void Merge(AkamaiDownloadResp& stored, const AkamaiDownloadResp& report) {
    AddCounter(stored, report, AkamaiDownloadResp::kFilesToDownload);
    AddCounter(stored, report, AkamaiDownloadResp::kFilesDownloaded);
    if (report.isSet(AkamaiDownloadResp::kResultCode))
        stored.SetInt(AkamaiDownloadResp::kResultCode,
                      report.GetIntOr(AkamaiDownloadResp::kResultCode, 0));
    if (report.isSet(AkamaiDownloadResp::kReleaseSides)) {
        if (const CNMessageBase* sides = report.GetObject(AkamaiDownloadResp::kReleaseSides))
            stored.SetObject(AkamaiDownloadResp::kReleaseSides, *sides);
        else
            stored.ResetObject(AkamaiDownloadResp::kReleaseSides);
    }
}

}  // namespace

bool SetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& report) {
    EvDebug log;
    QdCriticalSectionLock lock(&csAkamaiDownloadStatusLock);
    const JobClientStruct key(jobId, clientId);
    const auto entry = g_AkamaiDownloadStatus.find(key);
    if (entry == g_AkamaiDownloadStatus.end()) {
        g_AkamaiDownloadStatus.emplace(key, report);
        log.DebugLvl("SetAkamaiDownloadStatus", 2,
                     "Appened client [%d], jobId[%lld] to cached baseline list.", clientId, jobId);
        return true;
    }
    Merge(entry->second, report);
    log.DebugLvl("SetAkamaiDownloadStatus", 2, "Already existing client = [%d], jobId [%lld]",
                 clientId, jobId);
    return true;
}

bool GetAkamaiDownloadStatus(long long jobId, int clientId, AkamaiDownloadResp& out) {
    EvDebug log;
    QdCriticalSectionLock lock(&csAkamaiDownloadStatusLock);
    const auto entry = g_AkamaiDownloadStatus.find(JobClientStruct(jobId, clientId));
    if (entry == g_AkamaiDownloadStatus.end()) {
        log.DebugLvl("GetAkamaiDownloadStatus", 10,
                     "No status found for client = [%d], jobId [%lld]", clientId, jobId);
        return false;
    }
    log.DebugLvl("GetAkamaiDownloadStatus", 10,
                 "Found downloadStatus for client = [%d], jobId [%lld]", clientId, jobId);
    out = entry->second;
    AkamaiDownloadResp& stored = entry->second;
    if (stored.isSet(AkamaiDownloadResp::kResultCode)) {
        g_AkamaiDownloadStatus.erase(entry);  // the download has ended: report it once
        return true;
    }
    for (int position :
         {AkamaiDownloadResp::kReleaseSides, AkamaiDownloadResp::kSucceededApplianceOSes,
          AkamaiDownloadResp::kFailedApplianceOSes}) {
        if (stored.isSet(position))
            stored.ResetObject(position);
    }
    return true;
}

bool GetAkamaiDownloadStatusList(long long jobId, UpdatePatches::AkamaiDownloadStatusResp& out) {
    EvDebug log;
    std::vector<AkamaiDownloadResp> reports;
    {
        QdCriticalSectionLock lock(&csAkamaiDownloadStatusLock);
        for (const auto& [key, report] : g_AkamaiDownloadStatus) {
            if (key.jobId != jobId)
                continue;
            log.DebugLvl("GetAkamaiDownloadStatusList", 10,
                         "Found downloadStatus for client = [%d], jobId [%lld]", key.clientId,
                         jobId);
            reports.push_back(report);
        }
    }
    if (!reports.empty())
        out.SetObjectList(UpdatePatches::AkamaiDownloadStatusResp::kDownloadStatus, reports);
    return true;
}

bool ClearAkamaiDownloadStatus(long long jobId) {
    EvDebug log;
    QdCriticalSectionLock lock(&csAkamaiDownloadStatusLock);
    for (auto it = g_AkamaiDownloadStatus.begin(); it != g_AkamaiDownloadStatus.end();) {
        if (it->first.jobId == jobId) {
            log.DebugLvl("ClearAkamaiDownloadStatus", 10,
                         "Cleared downloadStatus for client = [%d], jobId [%lld]",
                         it->first.clientId, jobId);
            it = g_AkamaiDownloadStatus.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

bool ClearAkamaiDownloadStatusOfClient(long long jobId, int clientId) {
    EvDebug log;
    QdCriticalSectionLock lock(&csAkamaiDownloadStatusLock);
    if (g_AkamaiDownloadStatus.erase(JobClientStruct(jobId, clientId)) != 0)
        log.DebugLvl("ClearAkamaiDownloadStatus", 10,
                     "Cleared downloadStatus for client = [%d], jobId [%lld]", clientId, jobId);
    return true;
}
