// Failure reasons recorded for jobs; serial column id.
#pragma once

#include "platform/dbcatalog/schema/JobFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(JMFailureReasonMsg, ::platform::db::schema::kJMFailureReasonMsg)
