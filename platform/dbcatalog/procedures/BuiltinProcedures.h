// The stored procedures and cursors of the catalogue: C++ bodies registered with the engine under
// their database object names (platform/db/schema/DBProcedureRegistry.h). They live in one
// sub-folder per subsystem (server, agents, download, bookkeeping; helpers in common), and each
// sub-folder's header ends with its group's list, k<Group>Procedures.
//
// How to add a procedure or cursor body: write it in the sub-folder of the subsystem that calls it,
// declare it in that sub-folder's header with a comment stating its inputs and rows, and add one
// line {"objectName", access, Body} to the group's list. A new sub-folder adds its list once to
// AllBuiltinProcedureGroups() (BuiltinProcedures.cpp). The catalogue test then checks that every
// bound procedure and cursor family has a body.
#pragma once

#include <span>

#include "platform/db/schema/DBProcedureRegistry.h"

namespace platform::db::procedures {

struct BuiltinProcedure {
    const char* name;  // the database object name (compared without regard to case)
    DBProcedureAccess access;
    int (*fn)(DBProcedureCall& call);
};

// Every group's list, in the order of the sub-folders.
std::span<const std::span<const BuiltinProcedure>> AllBuiltinProcedureGroups();

}  // namespace platform::db::procedures
