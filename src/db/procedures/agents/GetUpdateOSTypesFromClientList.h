// The release and update operating-system pairs of a list of clients ("0": all).
#pragma once

#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetUpdateOSTypesFromClientList,
                        ::platform::db::schema::kGetUpdateOSTypesFromClientList, const char*)
