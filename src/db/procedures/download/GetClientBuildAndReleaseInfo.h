// A client's release id and build text.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(GetClientBuildAndReleaseInfo,
                        ::platform::db::schema::kGetClientBuildAndReleaseInfo, int)
