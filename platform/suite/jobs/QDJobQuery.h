// Whether a job of the job manager is running: the job manager keeps a JMJobInfo row for every
// job that has not ended.
#pragma once

#include <string>

class QDJobQuery {
  public:
    QDJobQuery() = default;
    // The server name is kept for the callers' sake (null: this instance). Returns 0.
    int init(const char* serverName = nullptr);
    // True when the job has a JMJobInfo row. When the database cannot answer, the job counts as
    // running (logged), so that nothing that belongs to a live job is taken for stale.
    bool isJobRunning(long long jobId);

  private:
    std::string m_serverName;
};
