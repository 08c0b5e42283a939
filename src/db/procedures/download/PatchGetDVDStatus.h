// The service pack of the install media that carries a media transaction id.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetDVDStatus, ::platform::db::schema::kPatchGetDVDStatus, int, int,
                        int, int)
