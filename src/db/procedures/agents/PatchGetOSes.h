// The sides (version and operating system) a client's cache already holds.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetOSes, ::platform::db::schema::kPatchGetOSes, int)
