// Typed properties of components (a client group's update agent is property 1300).
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(APP_ComponentProp, ::platform::db::schema::kAPP_ComponentProp)
