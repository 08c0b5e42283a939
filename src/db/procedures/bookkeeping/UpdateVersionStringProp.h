// Recomputes the version strings of one client (0: all).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(UpdateVersionStringProp, ::platform::db::schema::kUpdateVersionStringProp,
                        int)
