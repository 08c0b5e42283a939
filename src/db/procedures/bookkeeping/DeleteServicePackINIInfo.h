// Takes a service pack out of the INI records of a release and OS.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(DeleteServicePackINIInfo, ::platform::db::schema::kDeleteServicePackINIInfo,
                        int, int, const char*)
