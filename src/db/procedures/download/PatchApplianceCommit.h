// Commits the appliance configuration document and the appliance versions.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchApplianceCommit, ::platform::db::schema::kPatchApplianceCommit,
                        const char*, const char*)
