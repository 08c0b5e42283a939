// host events: prints the newest events of the instance (the events table), newest first, as a
// table.
#include <boost/program_options.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/events/EventTable.h"

namespace po = boost::program_options;

namespace host {
namespace {

// Falls back to the bare number when localtime_r cannot express the time, so that one odd row does
// not stop the table.
std::string LocalTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return std::to_string(seconds);
    // The format yields 19 characters for a four-digit year, two fewer than the column PrintTable
    // gives it.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Shows the low 32 bits as eight hex digits: 26 becomes 0x0000001a and -1 becomes 0xffffffff. A
// stream of its own keeps the hex mode and the zero fill from sticking to std::cout.
std::string HexId(int64_t id) {
    std::ostringstream out;
    out << "0x" << std::hex << std::setw(8) << std::setfill('0')
        << static_cast<uint32_t>(static_cast<uint64_t>(id));
    return out.str();
}

// setw sets a minimum width and cuts nothing, so a longer value shifts the rest of its row. The
// arguments vary in length and therefore come last, without a width.
void PrintTable(const std::vector<platform::StoredEvent>& events) {
    std::cout << std::left << std::setw(8) << "id" << std::setw(21) << "time" << std::setw(10)
              << "severity" << std::setw(12) << "event" << std::setw(10) << "job"
              << "arguments\n";
    for (const auto& e : events) {
        std::cout << std::left << std::setw(8) << e.id << std::setw(21) << LocalTime(e.eventTime)
                  << std::setw(10) << e.severity << std::setw(12) << HexId(e.messageId)
                  << std::setw(10) << e.jobId << platform::EncodeEventArguments(e.arguments)
                  << "\n";
    }
}

}  // namespace

int RunEvents(const std::vector<std::string>& args) {
    po::options_description opts("upd-host events: print the newest events, newest first");
    std::string homeArg;
    unsigned last = 20;
    opts.add_options()("help,h", "show this help")("home", po::value(&homeArg),
                                                   "the home folder (default: $UPD_HOME)")(
        "last", po::value(&last), "how many events to print (default 20)");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "events: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    // Zero converts to unsigned without an error, so Boost lets it through and it is refused here.
    if (last == 0) {
        std::cerr << "events: --last must be at least 1\n";
        return 2;
    }
    auto home = ResolveHome(homeArg);
    if (!home || !std::filesystem::exists(home->readyMarker())) {
        std::cerr << "events: no instance home (run 'upd-host init --home DIR' first)\n";
        return 2;
    }
    // ReadNewestEvents is given no home, so the process's home is set before that call.
    platform::SetInstanceHome(home->root);
    setenv("UPD_HOME", home->root.c_str(), 1);

    std::vector<platform::StoredEvent> events;
    std::string err;
    if (platform::ReadNewestEvents(last, &events, &err) != platform::db::DB_SUCCESS) {
        std::cerr << "events: cannot read the events: " << err << "\n";
        return 1;
    }
    // An instance without events counts as a success and gets one line instead of a lone table
    // header.
    if (events.empty()) {
        std::cout << "events: no events recorded\n";
        return 0;
    }
    PrintTable(events);
    return 0;
}

}  // namespace host
