// A virtual (cluster) client and its physical nodes; keys VMClientId, PMClientId.
#pragma once

#include "platform/dbcatalog/schema/ClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(APP_VMToPMMap, ::platform::db::schema::kAPP_VMToPMMap)
