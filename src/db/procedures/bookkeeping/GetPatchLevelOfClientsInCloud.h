// The patch level of every client of a cloud per application type.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetPatchLevelOfClientsInCloud,
                        ::platform::db::schema::kGetPatchLevelOfClientsInCloud, int)
