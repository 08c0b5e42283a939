// The parameters of a failure reason, ordered by msgId, position.
#pragma once

#include "platform/dbcatalog/schema/JobFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(JMFailureReasonMsgParam, ::platform::db::schema::kJMFailureReasonMsgParam)
