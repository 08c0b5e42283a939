// Refreshes the eligibility of the committed appliance patches.
#pragma once

#include "platform/dbcatalog/schema/DownloadEngineFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(PatchUpdateApplianceEligibility,
                        ::platform::db::schema::kPatchUpdateApplianceEligibility)
