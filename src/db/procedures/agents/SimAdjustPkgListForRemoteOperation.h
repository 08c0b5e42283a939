// Adjusts a package list for a remote operation.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimAdjustPkgListForRemoteOperation,
                        ::platform::db::schema::kSimAdjustPkgListForRemoteOperation, const char*,
                        int, int, int, int, int, int)
