// Answers a GetSilServerForSilClientReq document with a GetSilTypeForClientResp document.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetSilServerForSilClient, ::platform::db::schema::kGetSilServerForSilClient,
                        const char*)
