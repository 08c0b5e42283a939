// host events: prints the newest events of the instance (the events table), newest first, as a
// table: each event's id in hex beside the system's text of it, its arguments in their places
// (the arguments as they came when the message table holds no text for the id). The update jobs
// record their clients' outcomes as job states rather than events: the newest of those follow in
// a table of their own, so that a job's end shows here too.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/console/EventText.h"
#include "host/console/JobStateNames.h"
#include "host/console/TablePrinter.h"
#include "platform/base/PrintableText.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/events/EventTable.h"
#include "src/db/operator/JobRecords.h"

namespace host {
namespace {

std::string LocalTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return std::to_string(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string HexId(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(8) << std::setfill('0')
        << static_cast<uint32_t>(static_cast<uint64_t>(id));
    return out.str();
}

// The message is cut first when the table would pass a terminal's width.
void PrintTable(const std::vector<platform::suite::StoredEvent>& events) {
    using Align = TablePrinter::Align;
    TablePrinter table;
    table.Column("id", Align::Right)
        .Column("time", Align::Left, 19)
        .Column("severity", Align::Left, 8)
        .Column("event", Align::Left, 10)
        .Column("job", Align::Right, 6)
        .Column("message");
    EventTexts texts;
    for (const auto& e : events) {
        // A text without placeholders (or none) leaves the arguments to be shown after it.
        std::string message = ReadablePlaceholders(texts.Text(e.messageId, e.arguments), "");
        if (!e.arguments.empty() && texts.TakesNoArguments(e.messageId))
            message +=
                (message.empty() ? "" : " ") + platform::suite::EncodeEventArguments(e.arguments);
        table.Row({std::to_string(e.id), LocalTime(e.eventTime),
                   platform::base::PrintableText(e.severity), HexId(e.messageId),
                   std::to_string(e.jobId), platform::base::PrintableText(message)});
    }
    table.Print(std::cout);
}

// The text of a job state recorded by its status alone (a client's report of a job status that
// no event stands for): the status's short name where the job status table holds one, else the
// plain fact that the client reported a status no event names.
std::string StatusOnlyText(const upd::db::JobStateRecord& state) {
    if (!state.statusName.empty())
        return state.statusName;
    return "The client reported job status " + std::to_string(state.jobStatus) +
           ", which names no event";
}

// The newest job states the update jobs recorded per client, newest job first; false when they
// cannot be read.
bool PrintJobStates(long long last) {
    std::vector<upd::db::JobStateRecord> states;
    std::string why;
    if (!upd::db::ReadNewestJobStates(last, &states, &why)) {
        std::cerr << "events: cannot read the job states: " << why << "\n";
        return false;
    }
    if (states.empty())
        return true;
    // A state is never cut (an operator acts on it), nor the system's text of it: on a narrow
    // terminal both go on below, broken between words. The least width of the state is its
    // longest word ("(0x44000073,"), as in status.
    TablePrinter table;
    table.Column("job", TablePrinter::Align::Right)
        .Column("client", TablePrinter::Align::Left, 16)
        .Column("state", TablePrinter::Align::Left, 12, TablePrinter::Keep::Words)
        .Column("text", TablePrinter::Align::Left, 12, TablePrinter::Keep::Words);
    EventTexts texts;
    for (const upd::db::JobStateRecord& state : states) {
        const int64_t job = state.jobId, status = state.jobStatus, event = state.statusEvent;
        const std::string& client = state.clientName;
        const std::string named = JobStateName(state.messageId, status);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(event));
        const std::string code = event != 0 ? hex : "status " + std::to_string(status);
        const std::string text =
            event != 0 ? texts.JobText(event, job, client) : StatusOnlyText(state);
        table.Row({std::to_string(job), platform::base::PrintableText(client),
                   named.empty() ? code : named + " (" + code + ")",
                   text.empty() ? "-" : platform::base::PrintableText(text)});
    }
    std::cout << "\njob states the update jobs recorded (newest job first):\n";
    table.Print(std::cout);
    return true;
}

}  // namespace

int RunEvents(const std::vector<std::string>& args) {
    HostOptions opts("events", "upd-host events: print the newest events, newest first");
    long long last = 20;
    opts.Home().Number("last", &last, 1, 1000000, "how many events to print (default 20)");
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout home;
    if (auto exit = opts.OpenHome(HomeUse::ReadOnly, &home))
        return *exit;

    std::vector<platform::suite::StoredEvent> events;
    std::string err;
    if (platform::suite::ReadNewestEvents(static_cast<unsigned>(last), &events, &err) !=
        platform::db::DB_SUCCESS) {
        return opts.Fail("cannot read the events: " + err, 1);
    }
    if (events.empty())
        std::cout << "events: no events recorded\n";
    else
        PrintTable(events);
    return PrintJobStates(last) ? 0 : 1;
}

}  // namespace host
