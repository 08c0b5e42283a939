// One row per update, release and operating system with its INI facts; the database numbers it.
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(PatchINI, ::platform::db::schema::kPatchINI)
