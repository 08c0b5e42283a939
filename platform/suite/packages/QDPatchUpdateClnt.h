// The progress reporter of a job: how many files the job will fetch or transfer, and how many it
// has. Counters are updated from worker threads; sendUpdate publishes them so that the host can
// show the job's progress (ReadProgress, or the file "<home>/run/jobs/<job id>.progress" holding
// "<downloaded> <total>").
#pragma once

#include <atomic>

class QDPatchUpdateClnt {
  public:
    explicit QDPatchUpdateClnt(long long jobId = 0) : m_jobId(jobId) {}
    QDPatchUpdateClnt(const QDPatchUpdateClnt&) = delete;
    QDPatchUpdateClnt& operator=(const QDPatchUpdateClnt&) = delete;

    // Adds the files finished since the previous report.
    void addFilesDownloaded(long long count) { m_downloaded.fetch_add(count); }
    void setTotalFilesToDownload(long long total) { m_total.store(total); }
    long long getTotalFilesToDownload() const { return m_total.load(); }
    long long getFilesDownloaded() const { return m_downloaded.load(); }
    long long getJobId() const { return m_jobId; }

    // Publishes the counters; false (logged) when the progress file cannot be written.
    bool sendUpdate();

    // The last published counters of a job (from this process or another); false when none.
    static bool ReadProgress(long long jobId, long long& downloaded, long long& total);

  private:
    const long long m_jobId;
    std::atomic<long long> m_downloaded{0};
    std::atomic<long long> m_total{0};
};
