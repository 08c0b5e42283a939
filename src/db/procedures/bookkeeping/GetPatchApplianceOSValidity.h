// Whether an appliance OS is present on a remote cache.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetPatchApplianceOSValidity,
                        ::platform::db::schema::kGetPatchApplianceOSValidity, int, int, const char*)
