// Records the appliance OSes of a remote cache (operations 1 to 4).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetPatchApplianceOS, ::platform::db::schema::kSetPatchApplianceOS, int, int,
                        const char*)
