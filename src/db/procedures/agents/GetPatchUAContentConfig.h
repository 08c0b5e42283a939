// The content configuration of a remote cache as one XML document (outputXML).
#pragma once

#include "platform/dbcatalog/schema/RemoteCacheFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetPatchUAContentConfig, ::platform::db::schema::kGetPatchUAContentConfig,
                        int, int, int, int)
