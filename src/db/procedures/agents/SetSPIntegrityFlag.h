// Stores the integrity of one service-pack side of a remote cache.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetSPIntegrityFlag, ::platform::db::schema::kSetSPIntegrityFlag, int, int,
                        int, int, int, int, int, const char*, int)
