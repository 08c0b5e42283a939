// Localized event message texts with their argument counts; ordered by LocaleID, MessageID.
#pragma once

#include "platform/dbcatalog/schema/JobFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(EvLocaleMsgs, ::platform::db::schema::kEvLocaleMsgs)
