// Records (operations 2, 3) or deletes (operation 0) what a cache holds per release and OS.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetPatchMultiCacheInfo, ::platform::db::schema::kSetPatchMultiCacheInfo,
                        int, int, int, const char*, const char*, int, int, int, const char*)
