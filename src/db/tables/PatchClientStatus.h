// Patch-client job statuses: job status <-> event message id and short name.
#pragma once

#include "platform/dbcatalog/schema/JobFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(PatchClientStatus, ::platform::db::schema::kPatchClientStatus)
