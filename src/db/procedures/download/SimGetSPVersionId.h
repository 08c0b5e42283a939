// The id of a service-pack version.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetSPVersionId, ::platform::db::schema::kSimGetSPVersionId, int, int,
                        int, int, int, int, const char*, int, int)
