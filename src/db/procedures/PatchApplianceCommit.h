// Commits the appliance configuration document and the appliance versions.
#pragma once

#include "platform/db/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchApplianceCommit, ::platform::db::schema::kPatchApplianceCommit,
                        const char*, const char*)
