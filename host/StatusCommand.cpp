// host status: prints every client's baseline status (folded from its installed packages, and as
// stored in its properties) and the status its newest job reported, as a table; then the validity
// of the software caches: the central server's update-agent row and each remote cache's flags.
#include <boost/program_options.hpp>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "platform/base/InstanceHome.h"
#include "platform/db/DBStatus.h"
#include "platform/suite/SuiteQuery.h"
#include "platform/suite/clients/ClientProperties.h"
#include "src/agents/QDUpdateAgent.h"
#include "src/server/QDPatchesUpdateDBServer.h"

namespace po = boost::program_options;

namespace host {
namespace {

// A database NULL becomes empty text, which the tables below print as "-" for the job status and
// the cache folder.
std::string TextOf(const platform::db::DBValue& value) {
    return value.isNull() ? std::string() : value.toText();
}

// NULL, a value that does not convert to a number and 0 all give "no"; any other number gives
// "yes".
const char* YesNo(const platform::db::DBValue& value) {
    int64_t flag = 0;
    return !value.isNull() && value.toInt(&flag) && flag != 0 ? "yes" : "no";
}

// The software caches: the central server's (client 2) first, then each remote cache, with
// whether it is enabled, in step with the central cache and its package listing valid.
bool PrintCacheValidity(platform::suite::SuiteQuery& query) {
    platform::db::DBRows caches;
    // `a.clientId <> 2` is false for client 2 and false sorts before true, which puts the central
    // cache first; the others follow by agent id. The inner join leaves out agent rows whose
    // client is not in APP_Client. The row indexes used below follow the order of the selected
    // columns.
    if (query.Rows("SELECT a.id, c.name, a.clientId, a.isEnabled, a.inSyncWithHV, "
                   "a.packageStatus, a.cachePath FROM PatchUpdateAgentInfo a JOIN APP_Client c "
                   "ON c.id = a.clientId WHERE a.isDeleted = 0 ORDER BY a.clientId <> 2, a.id",
                   {}, &caches) != platform::db::DB_SUCCESS) {
        std::cerr << "status: cannot read the software caches: " << query.error() << "\n";
        return false;
    }
    std::cout << "\n"
              << std::left << std::setw(6) << "agent" << std::setw(24) << "cache of" << std::setw(9)
              << "role" << std::setw(9) << "enabled" << std::setw(9) << "in sync" << std::setw(10)
              << "packages"
              << "cache folder\n";
    for (const auto& row : caches) {
        int64_t clientId = 0;
        row[2].toInt(&clientId);
        std::string path = TextOf(row[6]);
        // Keeps the end of a long path, where cache folders tend to differ. A path of 40
        // characters becomes "..." and its last 30, 33 in all; one of exactly 33 is printed whole.
        if (path.size() > 33)
            path = "..." + path.substr(path.size() - 30);
        // The package status is compared through a std::string so that the text is compared; two
        // plain char pointers would compare addresses.
        std::cout << std::left << std::setw(6) << TextOf(row[0]) << std::setw(24) << TextOf(row[1])
                  << std::setw(9) << (clientId == 2 ? "central" : "remote") << std::setw(9)
                  << YesNo(row[3]) << std::setw(9) << YesNo(row[4]) << std::setw(10)
                  << (YesNo(row[5]) == std::string("yes") ? "valid" : "invalid")
                  << (path.empty() ? "-" : path) << "\n";
    }
    return true;
}

}  // namespace

// Prints the clients first and the caches second, so when the caches cannot be read the client
// table is already out and the exit status is 1. A wrong command line or a home without its marker
// gives 2.
int RunStatus(const std::vector<std::string>& args) {
    po::options_description opts(
        "upd-host status: print the clients' baseline and job status and the software caches' "
        "validity");
    std::string homeArg;
    opts.add_options()("help,h", "show this help")("home", po::value(&homeArg),
                                                   "the home folder (default: $UPD_HOME)");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "status: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    auto home = ResolveHome(homeArg);
    if (!home || !std::filesystem::exists(home->readyMarker())) {
        std::cerr << "status: no instance home (run 'upd-host init --home DIR' first)\n";
        return 2;
    }
    // The query and server objects below are given no home, so both the platform's setting and the
    // environment must name it before they are created.
    platform::base::SetInstanceHome(home->root);
    setenv("UPD_HOME", home->root.c_str(), 1);

    platform::suite::SuiteQuery query("host status", nullptr);
    platform::db::DBRows clients;
    // The subquery picks, for each client, the job with the highest jobId among those whose status
    // has a name in PatchClientStatus. As a subquery and not a join it keeps clients without such
    // a job in the list, with NULL in the fourth column.
    if (query.Rows("SELECT c.id, c.name, c.releaseId, (SELECT p.ShortName FROM "
                   "JMZulmarinUpdateStatus j JOIN PatchClientStatus p ON p.JobStatus = "
                   "j.jobStatus WHERE j.clientId = c.id ORDER BY j.jobId DESC LIMIT 1) FROM "
                   "APP_Client c ORDER BY c.id",
                   {}, &clients) != platform::db::DB_SUCCESS) {
        std::cerr << "status: cannot read the clients: " << query.error() << "\n";
        return 1;
    }
    CQDPatchesUpdateDBServer server;
    std::cout << std::left << std::setw(6) << "id" << std::setw(24) << "client" << std::setw(9)
              << "release" << std::setw(20) << "baseline" << std::setw(20) << "stored baseline"
              << "job status\n";
    for (const auto& row : clients) {
        int64_t id = 0;
        int64_t release = 0;
        row[0].toInt(&id);
        row[2].toInt(&release);
        // Declared inside the loop, so no client starts with the status left from the one before
        // it.
        _BaselineStatus status;
        server.GetUpdateStatus(static_cast<uint64_t>(id), status, true);
        int stored = 0;
        // Only a result of 0 means that `stored` was filled in. Otherwise the column shows "-", so
        // that the initial 0 is not mistaken for a stored status.
        const bool hasStored = ClientProperties(static_cast<int>(id)).getBaselineInfo(stored) == 0;
        const std::string job = TextOf(row[3]);
        // setw holds for the next item only, so each column repeats it, with the widths of the
        // heading above. It pads but does not cut: a client name longer than 24 characters pushes
        // the rest of its row to the right.
        std::cout << std::left << std::setw(6) << id << std::setw(24) << TextOf(row[1])
                  << std::setw(9) << release << std::setw(20)
                  << QDUpdateAgent::GetBaselineStatusName(status.m_status) << std::setw(20)
                  << (hasStored ? QDUpdateAgent::GetBaselineStatusName(stored) : "-")
                  << (job.empty() ? "-" : job) << "\n";
    }
    // The same query object is used again, so an error text printed there belongs to the cache
    // query.
    return PrintCacheValidity(query) ? 0 : 1;
}

}  // namespace host
