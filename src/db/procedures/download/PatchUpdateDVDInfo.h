// Records downloaded install media; no output columns, so 100 is its normal outcome.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchUpdateDVDInfo, ::platform::db::schema::kPatchUpdateDVDInfo,
                        const char*, int, int)
