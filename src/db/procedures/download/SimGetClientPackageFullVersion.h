// The version installed on a client as an XML FullVersion (o_xmlText).
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SimGetClientPackageFullVersion,
                        ::platform::db::schema::kSimGetClientPackageFullVersion, int, int)
