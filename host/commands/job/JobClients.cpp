/*
 * Looks up a job's clients, parses id lists and words the lines that report each client's state. A
 * command fills a JobClient from the database and wraps it in a StateFollower, which it polls
 * while the job runs. The follower remembers the last state it printed, and the progress,
 * interruption and end texts are built from that memory rather than from a fresh read. Show
 * therefore has to run before those texts are asked for.
 */
#include "host/commands/job/JobClients.h"

#include <iostream>
#include <sstream>

#include "host/console/JobStateNames.h"
#include "host/console/PeerAddress.h"
#include "host/console/stop/StopEnding.h"
#include "platform/base/PrintableText.h"
#include "src/db/operator/JobRecords.h"
#include "src/server/JobStatusReporting.h"
#include "src/shared/records/JobEventIds.h"

namespace host {
namespace {

// The prefix is written as plain text because std::uppercase would turn one made by the stream
// into "0X"; the result reads like 0x4400010E.
std::string Hex(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << id;
    return out.str();
}

}  // namespace

// On false the caller's client is left as it was.
bool ReadJobClient(const std::string& name, JobClient& client) {
    const auto record = upd::db::ReadJobClientRecord(name);
    if (!record)
        return false;
    client.id = record->id;
    client.name = record->name;
    client.releaseId = record->releaseId;
    // Builds host*name, or host*name*port when the recorded port is above 0.
    client.mangled = record->hostName + "*" + client.name +
                     (record->port > 0 ? "*" + std::to_string(record->port) : "");
    return true;
}

// Needs client.name already filled, as it becomes the middle part of the network name. A rejected
// address leaves the client unchanged.
bool OverrideAddress(JobClient& client, const std::string& address) {
    std::string host, port;
    if (!SplitPeer(address, host, port))
        return false;
    client.mangled = host + "*" + client.name + "*" + port;
    return true;
}

std::string CentralHostName() {
    const std::string name = upd::db::ReadCentralHostName();
    return name.empty() ? "localhost" : name;
}

int64_t NextJobId() {
    return upd::db::ReadHighestJobId() + 1;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    // An empty item between commas is kept, but a trailing comma adds none: "1,,2" gives three
    // items, "1,2," gives two. Spaces stay in the items.
    for (std::string item; std::getline(in, item, ',');) items.push_back(item);
    return items;
}

std::vector<uint64_t> SplitIds(const std::string& text, bool& ok) {
    std::vector<uint64_t> ids;
    ok = true;
    for (const std::string& item : SplitList(text)) {
        // Checked before the conversion because std::stoull accepts leading spaces and signs and
        // throws on overflow. Nine digits, at most 999999999, always fit. An empty text passes
        // with no ids, so a caller that needs one must test for that.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
            item.size() > 9) {
            ok = false;
            return {};
        }
        ids.push_back(std::stoull(item));
    }
    return ids;
}

void StateFollower::Show() {
    const auto state = upd::db::ReadJobClientState(m_jobId, m_client.id);
    if (!state)
        return;
    const int64_t message = state->messageId;
    const int64_t status = state->jobStatus;
    // Both values must match to stay silent, since the status can change under the same message.
    // They start at -1, so a first state of 0 and 0 is still printed.
    if (message == m_shownMessage && status == m_shownStatus)
        return;
    m_shownMessage = message;
    m_shownStatus = status;
    const std::string name = JobStateName(message, status);
    // A state without a name is kept as its number, so State() is not empty once something was
    // shown.
    m_state = name.empty() ? "status " + std::to_string(status) : name;
    std::cout << "job " << m_jobId << " " << platform::base::PrintableText(m_client.name) << ": "
              << m_state << " ("
              << (message != 0 ? Hex(message) : "status " + std::to_string(status)) << ")\n"
              << std::flush;
}

// Judges the last message Show printed, without reading the database. The test above 0 rules out
// both the initial -1 and a state that has no message.
bool StateFollower::Ended() const {
    bool succeeded = false;
    return m_shownMessage > 0 && JobStateIsFinal(m_shownMessage, succeeded);
}

std::string JobProgressState(int64_t jobId, const std::vector<StateFollower>& followers,
                             const std::string& queued) {
    const auto state = [&](const StateFollower& f) {
        return f.State().empty() ? queued : f.State();
    };
    // One client is named before the colon; several follow it, separated by semicolons.
    if (followers.size() == 1)
        return "job " + std::to_string(jobId) + " " +
               platform::base::PrintableText(followers[0].client().name) + ": " +
               state(followers[0]);
    std::string line = "job " + std::to_string(jobId) + ":";
    for (std::size_t i = 0; i < followers.size(); ++i)
        line += (i == 0 ? " " : "; ") + platform::base::PrintableText(followers[i].client().name) +
                " " + state(followers[i]);
    return line;
}

StopEnding InterruptedClientEnding(int64_t jobId, const std::string& name, const std::string& kind,
                                   int signal, const ClientStop& stop) {
    StopEnding ending("job " + std::to_string(jobId) + " " + name, signal);
    const std::string state = stop.state.empty() ? std::string("unset") : stop.state;
    switch (stop.outcome) {
        // Returns at once, so this client gets neither the note that the job does not go on nor
        // the advice to run it again, which the other two outcomes share below.
        case ClientStop::Outcome::EndedAlready:
            // Its part of the job is over: there is nothing for another run to carry out.
            return ending.Done(kind, "; the client's state had ended already")
                .Kept("the client's state as the job recorded it: " + state);
        case ClientStop::Outcome::Recorded:
            ending.Done(kind, ": recorded as " + state + " before the job ended")
                .Kept("the client's state as recorded: " + state);
            break;
        case ClientStop::Outcome::NotRecorded:
            ending
                .Done(kind, ": its state could not be recorded and stays " + state +
                                " (the log says why)")
                .Kept("the client's state as it was: " + state);
            break;
    }
    return ending
        .Also(
            "the job ran in this process and does not go on; what the client started may still "
            "end on the client and be reported (upd-host status --client " +
            name + " shows it)")
        .Next("run the job again to carry it out");
}

int EndInterruptedJob(int64_t jobId, std::vector<StateFollower>& followers, const std::string& kind,
                      int signal) {
    const int32_t event = upd::events::kEventJobInterrupted;
    for (auto& f : followers) {
        // Reads the state once more, so that a client that finished since the last poll is seen as
        // ended and its final state is not overwritten by the stop.
        f.Show();
        const std::string name = platform::base::PrintableText(f.client().name);
        // Starts from the pessimistic outcome with the state last shown; it stays so unless the
        // client had ended or the recording call returns 1.
        ClientStop stop{ClientStop::Outcome::NotRecorded, f.State()};
        if (f.Ended())
            stop.outcome = ClientStop::Outcome::EndedAlready;
        else if (fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(
                     jobId, event, static_cast<int>(f.client().id), f.client().name,
                     "stopped by the operator before the job ended", "") == 1)
            stop = {ClientStop::Outcome::Recorded,
                    JobStateName(event, 0) + " (" + Hex(event) + ")"};
        std::cout << InterruptedClientEnding(jobId, name, kind, signal, stop).Text();
    }
    // RunJob leaves through std::_Exit after this, which need not flush the streams, so the lines
    // could be lost without it.
    std::cout << std::flush;
    return StoppedExitStatus(signal);
}

// The caller's verdict comes first: a succeeded job is reported so whatever state was last shown.
std::string JobEndText(const StateFollower& follower, bool succeeded) {
    if (succeeded)
        return "succeeded";
    if (follower.Ended())
        return "failed (recorded as: " + follower.State() + ")";
    return "failed (no final state was recorded for the client; the home's log says why)";
}

}  // namespace host
