// The central server's download configuration; the password as stored (encrypted).
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchGetConfig, ::platform::db::schema::kPatchGetConfig)
