// The sync status and flag of a remote cache within a sync-up job.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetUAStatus, ::platform::db::schema::kPatchGetUAStatus, int, int)
