// host init: creates a complete, working instance home.
#include <boost/program_options.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "host/Commands.h"
#include "host/HomeLayout.h"
#include "host/init/InitSteps.h"

namespace po = boost::program_options;

namespace host {
namespace {

// Stops at the first folder that cannot be created. A folder that already exists is no error,
// which lets --force run over a filled home.
bool CreateFolders(const HomeLayout& home) {
    for (const auto& dir : {home.root, home.logFolder(), home.softwareCache(), home.deployment(),
                            home.tempFolder(), home.runFolder(), home.certFolder()}) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::cerr << "init: cannot create " << dir << ": " << ec.message() << "\n";
            return false;
        }
    }
    // Replaces the mode instead of adding to it, so group and others lose access to the
    // certificate folder even when it existed before with wider permissions.
    std::filesystem::permissions(home.certFolder(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return true;
}

}  // namespace

// Exits with 2 when the command line is wrong or names no home, 1 when the home is already
// initialised or a step fails, and 0 on success or --help.
int RunInit(const std::vector<std::string>& args) {
    po::options_description opts("upd-host init: create an instance home");
    std::string homeArg;
    opts.add_options()("help,h", "show this help")("home", po::value(&homeArg),
                                                   "the home folder (default: $UPD_HOME)")(
        "force", "re-initialise an existing home, keeping its data")(
        "database", po::value<std::string>(),
        "the database of the home: a PostgreSQL connection string (\"host=... dbname=...\" or "
        "postgresql://...); passwords belong in a .pgpass file, not here (default: SQLite in "
        "the home)");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(args).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "init: " << e.what() << "\n" << opts;
        return 2;
    }
    if (vm.count("help")) {
        std::cout << opts;
        return 0;
    }
    auto home = ResolveHome(homeArg);
    if (!home) {
        std::cerr << "init: no home given (--home DIR or UPD_HOME)\n";
        return 2;
    }
    // The marker decides, not the folder: a home whose first init stopped halfway has no marker
    // and can be initialised again without --force.
    if (std::filesystem::exists(home->readyMarker()) && !vm.count("force")) {
        std::cerr << "init: " << home->root.string()
                  << " is already an instance home; nothing changed (use --force to refresh it)\n";
        return 1;
    }
    if (!CreateFolders(*home))
        return 1;
    InitContext ctx{*home, vm.count("force") > 0, {}, std::cout, std::cerr};
    if (vm.count("database"))
        ctx.database = vm["database"].as<std::string>();
    // The steps run in this order and the first failure skips the rest. What earlier steps made
    // stays on disk, and this run does not reach the marker below.
    if (!InitSettings(ctx) || !InitPasswordKey(ctx) || !InitCertificates(ctx) ||
        !InitDatabase(ctx)) {
        std::cerr << "init: " << home->root.string() << " is incomplete\n";
        return 1;
    }
    // Written last: a home counts as initialised only once every step succeeded.
    std::ofstream marker(home->readyMarker(), std::ios::trunc);
    marker << "1\n";
    // The flush brings a write error, such as a full disk, to light here. A marker that could not
    // be opened fails the same test, as the stream is then already in a failed state.
    if (!marker.flush()) {
        std::cerr << "init: cannot write " << home->readyMarker() << "\n";
        return 1;
    }
    std::cout << "init: home ready at " << home->root.string() << "\n";
    return 0;
}

}  // namespace host
