// What each remote cache holds per release and operating system; serial column id.
#pragma once

#include "platform/dbcatalog/schema/PatchFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(PatchMultiCache, ::platform::db::schema::kPatchMultiCache)
