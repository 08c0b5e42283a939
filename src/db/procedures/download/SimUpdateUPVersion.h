// Records an update-pack version.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

// Binds the procedure kSimUpdateUPVersion to a text input followed by an integer.
UPD_DB_PROCEDURE_FAMILY(SimUpdateUPVersion, ::platform::db::schema::kSimUpdateUPVersion,
                        const char*, int)
