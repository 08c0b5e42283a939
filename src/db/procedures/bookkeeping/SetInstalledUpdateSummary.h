// Stores a client's installed-update summary; no output columns.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetInstalledUpdateSummary,
                        ::platform::db::schema::kSetInstalledUpdateSummary, int, int, const char*,
                        int, int, const char*, const char*)
