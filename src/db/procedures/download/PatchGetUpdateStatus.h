// Whether an update of a version is known (oIsUpdateExist above 0).
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetUpdateStatus, ::platform::db::schema::kPatchGetUpdateStatus, int,
                        int, int, int, int, const char*, int)
