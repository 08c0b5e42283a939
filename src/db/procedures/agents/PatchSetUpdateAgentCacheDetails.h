// Replaces what a remote cache holds from its CacheOpReq document.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchSetUpdateAgentCacheDetails,
                        ::platform::db::schema::kPatchSetUpdateAgentCacheDetails, const char*, int)
