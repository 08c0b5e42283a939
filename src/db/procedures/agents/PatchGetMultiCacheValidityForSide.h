// Whether one side (release, OS, service pack) is valid on a cache.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetMultiCacheValidityForSide,
                        ::platform::db::schema::kPatchGetMultiCacheValidityForSide, int, int, int,
                        int, int, int, int)
