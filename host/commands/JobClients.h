// What the job commands share: the clients of a job as the database records them, the next job
// id, and the lines that follow a client's state in a job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::suite {
class SuiteQuery;
}

namespace host {

struct JobClient {
    int64_t id = 0;
    std::string name;
    std::string mangled;  // the network name the library attaches to
    int64_t releaseId = 0;
};

// The client's row; false when no client (or more than one) has the name.
bool ReadJobClient(platform::suite::SuiteQuery& q, const std::string& name, JobClient& client);
// Points the client's network name at HOST:PORT; false when the text is no such address.
bool OverrideAddress(JobClient& client, const std::string& address);
// The central client's network name, else "localhost".
std::string CentralHostName(platform::suite::SuiteQuery& q);
// One above every job the instance knows.
int64_t NextJobId(platform::suite::SuiteQuery& q);
// The items of a comma-separated list (none for an empty text).
std::vector<std::string> SplitList(const std::string& text);
// Ids of at most 9 digits separated by commas; `ok` false (and none) when an item is not one.
std::vector<uint64_t> SplitIds(const std::string& text, bool& ok);

// Prints "job 42 client5: <state> (<event>)" each time the client's state in the job changes.
class StateFollower {
  public:
    StateFollower(int64_t jobId, JobClient client) : m_jobId(jobId), m_client(std::move(client)) {}
    void Show(platform::suite::SuiteQuery& q);

  private:
    int64_t m_jobId;
    JobClient m_client;
    int64_t m_shownMessage = -1;
    int64_t m_shownStatus = -1;
};

}  // namespace host
