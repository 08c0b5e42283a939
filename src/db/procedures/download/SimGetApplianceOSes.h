// The appliance operating systems and SQL Server versions of a client's domain.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetApplianceOSes, ::platform::db::schema::kSimGetApplianceOSes, int)
