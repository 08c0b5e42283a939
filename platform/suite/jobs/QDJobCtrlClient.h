// The job-control client: whether the job manager asked a running job to stop. A stop request is
// the file "<home>/run/jobs/<job id>.quit", so the host (or a test, or another process) can ask
// for it while the job runs.
#pragma once

class QDJobCtrlClient {
  public:
    explicit QDJobCtrlClient(long long jobId) : m_jobId(jobId) {}

    // 1 when the job was asked to stop, 0 otherwise.
    int checkQuitFlag() const;
    long long getJobId() const { return m_jobId; }

    // Asks the job to stop / withdraws the request; false when it cannot be written.
    static bool RequestQuit(long long jobId);
    static bool ClearQuit(long long jobId);

  private:
    long long m_jobId;
};
