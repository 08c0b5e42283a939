// The job manager's jobs; keys jobId, trelloxId. Read to find a running download job.
#pragma once

#include "platform/dbcatalog/schema/JobFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(JMJobInfo, ::platform::db::schema::kJMJobInfo)
