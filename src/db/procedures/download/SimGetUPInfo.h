// The update pack to download for a version.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetUPInfo, ::platform::db::schema::kSimGetUPInfo, int, int, int, int,
                        int, int, const char*, int, int)
