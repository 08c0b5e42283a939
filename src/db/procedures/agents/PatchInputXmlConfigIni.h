// Records the central cache's sides from a CacheUpdateRequest document; no output columns.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchInputXmlConfigIni, ::platform::db::schema::kPatchInputXmlConfigIni,
                        const char*)
