// Instance homes for the tests that run upd-host: made by upd-host init (and the commands of a
// recipe) once per build of upd-host, then copied for each test. A sanitized init takes seconds
// on a busy machine (a CA, keys, the whole schema); a copy takes milliseconds.
//
// A copy is a home of its own: its settings and its database name its own folders, and on
// PostgreSQL it has a database of its own, copied from a template database. What init makes at
// random (the CA and its keys, the central server's GUID) is the same in every copy of a recipe.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HomeRecipe {
    HomeRecipe() = default;
    HomeRecipe(std::string recipeName, std::vector<std::vector<std::string>> recipeCommands = {},
               std::string postgresServer = {}, bool commandsSideBySide = false,
               std::vector<std::vector<std::string>> commandsAfterwards = {})
        : name(std::move(recipeName)),
          commands(std::move(recipeCommands)),
          postgres(std::move(postgresServer)),
          sideBySide(commandsSideBySide),
          afterwards(std::move(commandsAfterwards)) {}

    // Names the prepared home in the store: one name per recipe.
    std::string name;
    // upd-host commands run on the home after init, each given "--home <home>" at its end
    // ({"cert", "issue", "client-01"}).
    std::vector<std::vector<std::string>> commands;
    // Empty: the database is SQLite in the home. Else a connection string to a PostgreSQL server
    // (to any database of it): the prepared database is a template database there.
    std::string postgres;
    // The commands do not depend on one another (clients registered with their certificates):
    // they run side by side, as a sanitized upd-host takes a second or more just to start.
    bool sideBySide = false;
    // upd-host commands run one after another once `commands` have all ended: those that need
    // what the side-by-side commands made (the cache settings of a registered client).
    std::vector<std::vector<std::string>> afterwards;
    // Other programs run as they are after init, before `commands` (the sample generator filling
    // the home's cache, which a sync-cache among `afterwards` then reads); the text kHomeInTool
    // in an argument names the home being made. A change of a program's build makes the home
    // anew, as one of upd-host's does.
    std::vector<std::vector<std::string>> tools;
    // A step the test program runs on the home (its argument) once every command above has
    // ended, for a state no command makes alone (a download from a site the step serves for its
    // run): "" on success, else what went wrong. The store makes one folder at a time, so the step
    // asks it for none (what it needs from the store is asked for before and captured).
    // `finishName` tells it apart in the store, and a change of a build of `finishPrograms` makes
    // the home anew, as one of upd-host's does.
    std::function<std::string(const std::filesystem::path& home)> finish;
    std::string finishName;
    std::vector<std::filesystem::path> finishPrograms;
};

// Stands for the home being made in an argument of HomeRecipe::tools ("{home}/SoftwareCache").
inline constexpr const char* kHomeInTool = "{home}";

struct CopiedHome {
    std::string failure;     // empty when the copy is ready, else what went wrong
    std::string database;    // on PostgreSQL, the copy's database (DropCopiedDatabase ends it)
    std::string connection;  // on PostgreSQL, the connection string the copy's settings hold
};

// Copies the home of `recipe`, prepared first when needed with `hostProgram` (upd-host), to
// `home`, a folder that does not exist yet.
CopiedHome CopyPreparedHome(const std::string& hostProgram, const HomeRecipe& recipe,
                            const std::filesystem::path& home);

// Removes a copy's PostgreSQL database (nothing when `copy` has none).
void DropCopiedDatabase(const HomeRecipe& recipe, const CopiedHome& copy);

// What follows "CREATE DATABASE <copy> TEMPLATE <template>" on the server `server` names: from
// version 15 on " STRATEGY FILE_COPY" (the server copies the template's files instead of reading
// and logging every page of it, its default there, which costs it several times more for a small
// database), else nothing. Asked once per process and server.
std::string CopyStrategy(const std::string& server);

// A PostgreSQL connection string ("host=... dbname=...") with its database replaced.
std::string ConnectionToDatabase(const std::string& connection, const std::string& database);

// The name init gives the central server of a home: the machine's short name.
std::string CentralName();

}  // namespace testsupport
