// The tables of the catalogue: the tables the library's bindings read and write and the suite's
// tables that the library reaches through the suite's services. A table with a binding
// family is described once, by its family descriptor (the *Families.h headers, DBFamilyDesc.h),
// which also generates the binding classes of the library; the others shape the schema only.
#pragma once

#include <span>
#include <vector>

#include "platform/db/schema/DBFamilyDesc.h"
#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db::schema {

std::vector<const DBObjectDesc*> BuiltinTables();

// Every binding family's descriptor (tables, procedures and cursors), in the order of the groups.
std::vector<const DBFamilyDesc*> BoundFamilies();

// The groups BoundFamilies() is made of: the list k<Group>Families at the end of each
// *Families.h header. A family added to a group header is listed in that header's list; a new
// group header is added once to this function (BuiltinSchema.cpp).
std::span<const std::span<const DBFamilyDesc* const>> AllBoundFamilyGroups();

// The groups the list is made of, one per file.
std::vector<const DBObjectDesc*> CatalogueTables();  // releases, packages, OS, binary sets
std::vector<const DBObjectDesc*> JobTables();        // job manager, statuses, events, schedules
std::vector<const DBObjectDesc*> ClientTables();     // clients, groups, properties
std::vector<const DBObjectDesc*> PatchTables();      // update agents, caches, installed packages
std::vector<const DBObjectDesc*> SuiteTables();      // global parameters, configuration, media
// download configuration, remote-cache sync status, install media records, appliances
std::vector<const DBObjectDesc*> DownloadEngineTables();

// Client summaries and schedules, clouds, the contents of caches.
std::vector<const DBObjectDesc*> ClientCacheTables();

}  // namespace platform::db::schema
