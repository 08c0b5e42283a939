// Whether a source client is a remote cache (or a proxy) for a destination client.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchVerifySource, ::platform::db::schema::kPatchVerifySource, const char*,
                        const char*)
