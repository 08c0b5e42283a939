/*
 * Turns a client's database row into the address and ids a job needs, and reports how that
 * client's state moves while the job runs. ReadJobClient fills a JobClient, OverrideAddress may
 * then replace its address, and a StateFollower holds the client for one job id. Show reads the
 * client's row from JMZulmarinUpdateStatus and keeps what it last printed; Ended and
 * JobProgressState work from that memory and never query, so they are only as fresh as the last
 * Show. EndInterruptedJob refreshes every follower before it records an interruption.
 */
#include "host/commands/JobClients.h"

#include <iostream>
#include <sstream>

#include "host/console/JobStateNames.h"
#include "host/console/PeerAddress.h"
#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "src/server/JobStatusReporting.h"

namespace host {
namespace {

using platform::db::DBValue;

// Takes the digits in upper case but the prefix in lower, as in 0x4400010E, because std::uppercase
// does not touch the literal "0x".
std::string Hex(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << id;
    return out.str();
}

}  // namespace

// The name must match exactly one row; on failure the client is left as it was. The columns are
// read by position, so the order in the SELECT and the indexes below must change together.
bool ReadJobClient(platform::suite::SuiteQuery& q, const std::string& name, JobClient& client) {
    platform::db::DBRows rows;
    if (q.Rows("SELECT id, name, net_hostname, qddPort, releaseId FROM APP_Client WHERE name = ?",
               {DBValue::Text(name)}, &rows) != platform::db::DB_SUCCESS ||
        rows.size() != 1)
        return false;
    int64_t port = 0;
    rows[0][0].toInt(&client.id);
    client.name = rows[0][1].toText();
    const std::string host = rows[0][2].isNull() ? client.name : rows[0][2].toText();
    rows[0][3].toInt(&port);
    rows[0][4].toInt(&client.releaseId);
    // Host, name and port are joined by asterisks: host "box5", name "client5" and port 8400 give
    // "box5*client5*8400". With port 0 the last part is left off, giving "box5*client5".
    client.mangled = host + "*" + client.name + (port > 0 ? "*" + std::to_string(port) : "");
    return true;
}

// Needs client.name filled in already, so it goes after ReadJobClient. Only the network name
// changes; the id and name used for the job's records stay.
bool OverrideAddress(JobClient& client, const std::string& address) {
    std::string host, port;
    if (!SplitPeer(address, host, port))
        return false;
    client.mangled = host + "*" + client.name + "*" + port;
    return true;
}

std::string CentralHostName(platform::suite::SuiteQuery& q) {
    platform::db::DBRows rows;
    if (q.Rows("SELECT net_hostname FROM APP_Client WHERE id = 2", {}, &rows) ==
            platform::db::DB_SUCCESS &&
        !rows.empty() && !rows[0][0].isNull() && !rows[0][0].toText().empty())
        return rows[0][0].toText();
    // A failed query, a missing row, a null and an empty name all end here.
    return "localhost";
}

int64_t NextJobId(platform::suite::SuiteQuery& q) {
    platform::db::DBRows rows;
    int64_t id = 0;
    // MAX over an empty table still returns one row, holding null; the null check then leaves id
    // at 0 and the first job gets id 1.
    if (q.Rows("SELECT MAX(jobId) FROM JMZulmarinUpdateStatus", {}, &rows) ==
            platform::db::DB_SUCCESS &&
        !rows.empty() && !rows[0][0].isNull())
        rows[0][0].toInt(&id);
    return id + 1;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) items.push_back(item);
    return items;
}

std::vector<uint64_t> SplitIds(const std::string& text, bool& ok) {
    std::vector<uint64_t> ids;
    ok = true;
    for (const std::string& item : SplitList(text)) {
        // Nine digits at most keep std::stoull from overflowing, and the digit check keeps it from
        // throwing or taking a sign. "12,,345" is refused for its empty item, while "12," passes
        // as 12 because getline yields nothing after the last comma. An empty text gives no ids
        // with ok still true.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
            item.size() > 9) {
            ok = false;
            return {};
        }
        ids.push_back(std::stoull(item));
    }
    return ids;
}

void StateFollower::Show(platform::suite::SuiteQuery& q) {
    platform::db::DBRows rows;
    if (q.Rows("SELECT messageId, jobStatus FROM JMZulmarinUpdateStatus WHERE jobId = ? AND "
               "clientId = ?",
               {DBValue::Int(m_jobId), DBValue::Int(m_client.id)},
               &rows) != platform::db::DB_SUCCESS ||
        rows.empty())
        return;
    int64_t message = 0, status = 0;
    rows[0][0].toInt(&message);
    rows[0][1].toInt(&status);
    // Both values are compared, since a state recorded without an event changes only in its
    // status. The remembered pair starts at -1, so a first row of 0 and 0 is printed too.
    if (message == m_shownMessage && status == m_shownStatus)
        return;
    m_shownMessage = message;
    m_shownStatus = status;
    const std::string name = JobStateName(message, status);
    m_state = name.empty() ? "status " + std::to_string(status) : name;
    std::cout << "job " << m_jobId << " " << platform::base::PrintableText(m_client.name) << ": "
              << m_state << " ("
              << (message != 0 ? Hex(message) : "status " + std::to_string(status)) << ")\n"
              << std::flush;
}

bool StateFollower::Ended() const {
    bool succeeded = false;
    // Before the first row is seen the message is -1, and for a status without an event it is 0;
    // neither counts as an end. Whether the job succeeded is not passed on.
    return m_shownMessage > 0 && JobStateIsFinal(m_shownMessage, succeeded);
}

// One client gives "job 42 client5: queued", several give "job 42: client5 queued; client6
// queued". The queued text stands in for a client until Show has found its first state.
std::string JobProgressState(int64_t jobId, const std::vector<StateFollower>& followers,
                             const std::string& queued) {
    const auto state = [&](const StateFollower& f) {
        return f.State().empty() ? queued : f.State();
    };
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

int EndInterruptedJob(platform::suite::SuiteQuery& q, int64_t jobId,
                      std::vector<StateFollower>& followers, const std::string& kind,
                      int32_t event) {
    const std::string reason = "stopped by the operator before the job ended";
    for (auto& f : followers) {
        // Reads the state once more, so that an end reached since the last poll is seen and not
        // overwritten by the interruption.
        f.Show(q);
        const std::string name = platform::base::PrintableText(f.client().name);
        if (f.Ended()) {
            std::cout << "job " << jobId << " " << name << ": " << kind
                      << " interrupted; the client's state had ended already\n";
            continue;
        }
        const bool recorded =
            fnHvUpdateDBJMStatusNewWrapperForInstallUpdates(
                jobId, event, static_cast<int>(f.client().id), f.client().name, reason, "") == 1;
        std::cout << "job " << jobId << " " << name << ": " << kind << " interrupted (Ctrl-C): ";
        if (recorded)
            std::cout << "recorded as " << JobStateName(event, 0) << " (" << Hex(event) << "), "
                      << reason << "\n";
        else
            std::cout << "its state could not be recorded and stays "
                      << (f.State().empty() ? "unset" : f.State()) << " (the log says why)\n";
        std::cout << "job " << jobId << " " << name
                  << ": the job ran in this process and does not go on; what the client started "
                     "may still end on the client and be reported (upd-host status --client "
                  << name << " shows it); run the job again to carry it out\n";
    }
    std::cout << std::flush;
    // By shell convention 130 is 128 plus 2, the number of SIGINT.
    return 130;
}

}  // namespace host
