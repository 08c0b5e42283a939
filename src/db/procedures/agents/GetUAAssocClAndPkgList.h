// The releases, update OSes and binary sets of the clients a remote cache serves, with packages.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetUAAssocClAndPkgList, ::platform::db::schema::kGetUAAssocClAndPkgList,
                        int, int, int)
