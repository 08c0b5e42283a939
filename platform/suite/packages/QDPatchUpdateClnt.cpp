/*
 * Writes a job's two file counters as one line of text and reads them back by job id, so the
 * reader needs no access to the reporter object and may be another process.
 */
#include "platform/suite/packages/QDPatchUpdateClnt.h"

#include <fstream>

#include "platform/log/EvDebug.h"
#include "platform/suite/jobs/JobRunFiles.h"

bool QDPatchUpdateClnt::sendUpdate() {
    // Each counter is read once, so the log and the file show the same pair.
    const long long downloaded = getFilesDownloaded();
    const long long total = getTotalFilesToDownload();
    EvDebug log;
    log.DebugLvl("QDPatchUpdateClnt::sendUpdate", 8, m_jobId, "Files [%lld] of [%lld] done",
                 downloaded, total);
    const auto file = platform::jobs::JobFile(m_jobId, ".progress");
    if (!platform::jobs::WriteJobFile(
            file, std::to_string(downloaded) + " " + std::to_string(total) + "\n")) {
        log.Debug("QDPatchUpdateClnt::sendUpdate", "Cannot publish the progress of job [%lld]",
                  m_jobId);
        return false;
    }
    return true;
}

bool QDPatchUpdateClnt::ReadProgress(long long jobId, long long& downloaded, long long& total) {
    std::ifstream in(platform::jobs::JobFile(jobId, ".progress"));
    // Parsed into locals first: a missing or incomplete file returns false and leaves the caller's
    // values unchanged.
    long long d = 0;
    long long t = 0;
    if (!(in >> d >> t))
        return false;
    downloaded = d;
    total = t;
    return true;
}
