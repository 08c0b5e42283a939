// The binary sets ("simBinarySet"); the binary-set name lookup reads name by id.
#pragma once

#include "platform/dbcatalog/schema/CatalogueFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(SimBinarySet, ::platform::db::schema::kSimBinarySet)
