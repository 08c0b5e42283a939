// What one cache holds for one release and operating system (PatchMultiCache).
#pragma once

#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetPatchMultiCacheInfo, ::platform::db::schema::kGetPatchMultiCacheInfo,
                        int, int, int, int, int)
