// Stores, records or deletes content configuration entries (operation, document, optimal sync-up
// flag).
#pragma once

#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetPatchUAContentConfig, ::platform::db::schema::kSetPatchUAContentConfig,
                        int, const char*, int)
