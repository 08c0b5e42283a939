// The additional packages per binary set with their install, post-install and uninstall commands.
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_TABLE_FAMILY(SimAdditionalPackage, ::platform::db::schema::kSimAdditionalPackage)
