// The tables whose schema this layer creates. A binding family (or any code that needs a table)
// registers its table's descriptor once, before the first connection to a database is opened;
// a later registration under the same name (compared without regard to case) replaces the
// earlier one. The descriptor and everything it points to must live for the whole process.
// The engine registers no tables of its own: the catalogue (platform/dbcatalog) registers the
// library's and the suite's tables.
#pragma once

#include <string>
#include <vector>

#include "platform/db/schema/DBObjectDesc.h"

namespace platform::db {

// Registers a table descriptor (kind DB_KIND_TABLE); false (nothing registered) for a descriptor
// whose names are not plain identifiers or whose codes are invalid.
bool RegisterDBObject(const DBObjectDesc& desc);

// The registered table of that name (any case), or null.
const DBObjectDesc* FindDBObject(const std::string& name);

// Every registered table, in registration order.
std::vector<const DBObjectDesc*> RegisteredTables();

}  // namespace platform::db
