// The update OS id of a client.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetOSIdForClient, ::platform::db::schema::kPatchGetOSIdForClient, int)
