// A client's installed patch level for one application type: its installed-package rows of that
// type's package, newest first (a caller that reads one row gets the newest).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_CURSOR_FAMILY(GetPatchInfo, ::platform::db::schema::kGetPatchInfo)
