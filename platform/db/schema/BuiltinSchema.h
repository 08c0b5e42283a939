// The tables this layer creates by itself: the tables the library's bindings read and write and
// the suite's tables that the library reaches through the suite's services. Each descriptor here
// shapes the schema only (no row offsets); a binding family that registers a descriptor of the
// same name replaces the one given here.
#pragma once

#include <vector>

#include "platform/db/DBObjectDesc.h"

namespace platform::db::schema {

std::vector<const DBObjectDesc*> BuiltinTables();

// The groups the list is made of, one per file.
std::vector<const DBObjectDesc*> CatalogueTables();  // releases, packages, OS, binary sets
std::vector<const DBObjectDesc*> JobTables();        // job manager, statuses, event messages
std::vector<const DBObjectDesc*> ClientTables();     // clients, groups, properties
std::vector<const DBObjectDesc*> PatchTables();      // update agents, caches, installed packages
std::vector<const DBObjectDesc*> SuiteTables();      // global parameters, configuration, media

// Client summaries and schedules, clouds, the contents of caches.
std::vector<const DBObjectDesc*> ClientCacheTables();

}  // namespace platform::db::schema
