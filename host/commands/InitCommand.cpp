// host init: creates a complete, working instance home.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "cli/HomeLayout.h"
#include "cli/HostOptions.h"
#include "host/commands/Commands.h"
#include "host/init/InitSteps.h"
#include "host/init/InstanceIdentity.h"
#include "platform/base/FolderModes.h"
#include "platform/base/PrintableText.h"

namespace host {
namespace {

// The home and its folders are the owner's (and the group's to read); the certificates the
// owner's alone. Modes are set explicitly, whatever the umask, also on a home made before.
bool CreateFolders(const HomeLayout& home) {
    struct Folder {
        std::filesystem::path path;
        mode_t mode;
    };
    for (const Folder& f : {Folder{home.root, 0750}, Folder{home.logFolder(), 0750},
                            Folder{home.softwareCache(), 0750}, Folder{home.deployment(), 0750},
                            Folder{home.tempFolder(), 0750}, Folder{home.runFolder(), 0750},
                            Folder{home.certFolder(), 0700}}) {
        if (const std::error_code ec = platform::base::CreateFolderWithExactMode(f.path, f.mode)) {
            std::cerr << "init: cannot create " << f.path << ": " << ec.message() << "\n";
            return false;
        }
    }
    return true;
}

// The settings and the database (with SQLite's side files) are the owner's alone.
bool RestrictFiles(const HomeLayout& home) {
    for (const auto& file :
         {home.settingsFile(), home.databaseFile(),
          std::filesystem::path(home.databaseFile().string() + "-wal"),
          std::filesystem::path(home.databaseFile().string() + "-shm"), home.readyMarker()}) {
        if (::chmod(file.c_str(), 0600) != 0 && errno != ENOENT) {
            std::cerr << "init: cannot restrict " << file << ": " << std::strerror(errno) << "\n";
            return false;
        }
    }
    return true;
}

// The first entry of the folder that no home holds (a home's own folders and files, those of an
// incomplete one included, are not counted); empty when there is none or the folder is not there.
std::string ForeignEntry(const HomeLayout& home) {
    const std::filesystem::path own[] = {
        home.readyMarker(), home.settingsFile(),  home.databaseFile(),
        home.logFolder(),   home.softwareCache(), home.deployment(),
        home.tempFolder(),  home.runFolder(),     home.certFolder()};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(home.root, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        bool isOwn = false;
        for (const auto& name : own) {
            // The database's side files ("-wal", "-shm", "-journal") go with it, as the settings
            // file's lock and temporary files go with the settings.
            isOwn = isOwn || entry == name ||
                    ((name == home.databaseFile() || name == home.settingsFile()) &&
                     entry.string().rfind(name.string(), 0) == 0);
        }
        if (!isOwn)
            return entry.filename().string();
    }
    return {};
}

}  // namespace

int RunInit(const std::vector<std::string>& args) {
    HostOptions opts("init", "upd-host init: create an instance home");
    std::string database;
    opts.Home()
        .Flag("force",
              "re-initialise an existing home, keeping its data, or make a home in a folder that "
              "holds other files")
        .Text("database", &database,
              "the database of the home: a PostgreSQL connection string (\"host=... dbname=...\" "
              "or postgresql://...) or a SQLite file (relative to the home); passwords belong in "
              "a .pgpass file, not here (default: SQLite in the home)");
    if (auto exit = opts.Parse(args))
        return *exit;
    HomeLayout layout;
    if (auto exit = opts.OpenHome(HomeUse::Create, &layout))
        return *exit;
    const HomeLayout* home = &layout;
    const bool force = opts.Has("force");
    if (std::filesystem::exists(home->readyMarker()) && !force) {
        std::cerr << "init: " << home->root.string()
                  << " is already an instance home; nothing changed (use --force to refresh it)\n";
        return 1;
    }
    // A folder of other files is not taken over by mistake (a mistyped --home, the cache's own
    // folder): its files would sit among the home's and `--force` later keeps them.
    if (const std::string foreign = ForeignEntry(*home); !foreign.empty() && !force) {
        return opts.Fail(home->root.string() +
                             " is not empty and is not an instance home (it holds " +
                             platform::base::PrintableText(foreign) +
                             "); nothing changed (choose an empty or new folder, or use --force "
                             "to make the home there)",
                         1);
    }
    if (!CreateFolders(*home))
        return 1;
    // A step says why it failed; that reason and the state of the home make one line.
    std::ostringstream stepError;
    InitContext ctx{*home, force, database, std::cout, stepError};
    // A database that belongs to another instance is refused before the home makes a CA or a
    // key of its own.
    if (!InitSettings(ctx) || !CheckDatabaseInstance(ctx) || !InitPasswordKey(ctx) ||
        !InitCertificates(ctx) || !InitDatabase(ctx)) {
        std::string reason = stepError.str();
        for (std::size_t at = 0; (at = reason.find("init: ", at)) != std::string::npos;)
            reason.erase(at, 6);
        return opts.Fail(reason + " (" + home->root.string() + " is incomplete)", 1);
    }
    std::cerr << stepError.str();  // what a step warned of on the way
    // Written last: a home counts as initialised only once every step succeeded.
    std::ofstream marker(home->readyMarker(), std::ios::trunc);
    marker << "1\n";
    if (!marker.flush()) {
        std::cerr << "init: cannot write " << home->readyMarker() << "\n";
        return 1;
    }
    marker.close();
    if (!RestrictFiles(*home))
        return 1;
    std::cout << "init: home ready at " << home->root.string() << "\n";
    return 0;
}

}  // namespace host
