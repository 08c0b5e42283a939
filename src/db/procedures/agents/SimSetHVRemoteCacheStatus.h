// Marks the status of remote caches (1, 0, 0: all invalid).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimSetHVRemoteCacheStatus,
                        ::platform::db::schema::kSimSetHVRemoteCacheStatus, int, int, int)
