// The service packs configured for a remote cache, as one InstalledVerOs document.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetRCConfiguredSPs, ::platform::db::schema::kSimGetRCConfiguredSPs, int)
