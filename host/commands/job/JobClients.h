// What the job commands share: the clients of a job as the database records them, the next job
// id, and the lines that follow a client's state in a job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/console/stop/StopEnding.h"

namespace host {

struct JobClient {
    int64_t id = 0;
    std::string name;
    std::string mangled;  // the network name the library attaches to
    int64_t releaseId = 0;
};

// The client's row; false when no client (or more than one) has the name.
bool ReadJobClient(const std::string& name, JobClient& client);
// Points the client's network name at HOST:PORT; false when the text is no such address.
bool OverrideAddress(JobClient& client, const std::string& address);
// The central client's network name, else "localhost".
std::string CentralHostName();
// One above every job the instance knows.
int64_t NextJobId();
// The items of a comma-separated list (none for an empty text).
std::vector<std::string> SplitList(const std::string& text);
// Ids of at most 9 digits separated by commas; `ok` false (and none) when an item is not one.
std::vector<uint64_t> SplitIds(const std::string& text, bool& ok);

// Prints "job 42 client5: <state> (<event>)" each time the client's state in the job changes.
class StateFollower {
  public:
    StateFollower(int64_t jobId, JobClient client) : m_jobId(jobId), m_client(std::move(client)) {}
    void Show();
    // The state last shown ("" before the client has one); whether it ends the job for the
    // client.
    const std::string& State() const { return m_state; }
    bool Ended() const;
    const JobClient& client() const { return m_client; }

  private:
    int64_t m_jobId;
    JobClient m_client;
    int64_t m_shownMessage = -1;
    int64_t m_shownStatus = -1;
    std::string m_state;
};

// What the progress line of a followed job shows: "job 42 win-16: uninstall started" for one
// client, "job 42: win-16 install queued; win-15 updates installed" for several (`queued` names
// a client's state before it has one).
std::string JobProgressState(int64_t jobId, const std::vector<StateFollower>& followers,
                             const std::string& queued);

// How the stop of a followed job left one client: its state had ended already (`state` is that
// state), the operator's stop was recorded (`state` is the state recorded) or it could not be
// (`state` is the one it keeps, "" for none).
struct ClientStop {
    enum class Outcome { EndedAlready, Recorded, NotRecorded };
    Outcome outcome;
    std::string state;
};
// The lines that tell one client's end of a stopped job: what it keeps, and that a new run
// carries the job out only for a client whose state had not ended.
StopEnding InterruptedClientEnding(int64_t jobId, const std::string& name, const std::string& kind,
                                   int signal, const ClientStop& stop);

// The end of a followed job that the operator stopped (Ctrl-C, SIGTERM): the job ran in this
// process and does not go on without it, so each client whose state in the job is not final yet
// gets the operator's stop recorded (the job's interruption, 0x44000061, shown as "stopped by the
// operator"; not a failure of the client), and the operator is told so, per client as every
// stopped command tells it (StopEnding.h), and what to run to see what the client does next.
// Returns the exit status: 128 + the signal's number (130 for Ctrl-C, 143 for SIGTERM).
int EndInterruptedJob(int64_t jobId, std::vector<StateFollower>& followers, const std::string& kind,
                      int signal);
// How a followed client's part of a job ended, for the command's last line: "succeeded", or
// "failed" with the state the job recorded for the client (or the lack of one).
std::string JobEndText(const StateFollower& follower, bool succeeded);

}  // namespace host
