// The INI record of one update of a release and OS.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetPatchINIInfo, ::platform::db::schema::kGetPatchINIInfo, const char*, int,
                        int, int, const char*, int)
