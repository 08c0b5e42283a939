// Client-group membership; a table without keys (no order, empty primary where).
#pragma once

#include "platform/dbcatalog/schema/ClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(APP_ClientGroupAssoc, ::platform::db::schema::kAPP_ClientGroupAssoc)
