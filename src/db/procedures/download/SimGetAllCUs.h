// The update packs recorded for a service pack as one XML document; read through SprocWrapper.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetAllCUs, ::platform::db::schema::kSimGetAllCUs, const char*)
