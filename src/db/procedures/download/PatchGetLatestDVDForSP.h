// The latest install media recorded for a service pack, as an XML FullVersion.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetLatestDVDForSP, ::platform::db::schema::kPatchGetLatestDVDForSP,
                        const char*)
