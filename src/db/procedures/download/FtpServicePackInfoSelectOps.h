// The service packs offered for download under the download engine's options.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(FtpServicePackInfoSelectOps,
                        ::platform::db::schema::kFtpServicePackInfoSelectOps, int, const char*, int,
                        int, int)
