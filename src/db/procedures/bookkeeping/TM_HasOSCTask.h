// Counts a client's OS upgrade schedules (its third input is the client id).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(TM_HasOSCTask, ::platform::db::schema::kTM_HasOSCTask, int, int, int, int)
