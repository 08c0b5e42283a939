// The installable packages ("simPackage"); the package-name lookup reads Name by id.
#pragma once

#include "platform/dbcatalog/schema/CatalogueFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(SimPackage, ::platform::db::schema::kSimPackage)
