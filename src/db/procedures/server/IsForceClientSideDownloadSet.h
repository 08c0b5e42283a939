// Answers an IsForceClientSideDownloadSetReq document with its answer document.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(IsForceClientSideDownloadSet,
                        ::platform::db::schema::kIsForceClientSideDownloadSet, const char*)
