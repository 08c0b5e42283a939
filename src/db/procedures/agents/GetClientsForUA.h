// The clients that name an update agent directly, one row each.
#pragma once

#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetClientsForUA, ::platform::db::schema::kGetClientsForUA, int)
