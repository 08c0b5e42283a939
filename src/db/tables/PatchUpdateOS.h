// Binary set -> update operating system, old (UpdateOSID) and new (NewUpdateOSID) numbering.
#pragma once

#include "platform/dbcatalog/schema/CatalogueFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(PatchUpdateOS, ::platform::db::schema::kPatchUpdateOS)
