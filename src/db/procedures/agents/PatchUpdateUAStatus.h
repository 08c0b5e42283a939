// Records the sync status and flag of a remote cache within a job; no output columns.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchUpdateUAStatus, ::platform::db::schema::kPatchUpdateUAStatus, int, int,
                        int, int)
