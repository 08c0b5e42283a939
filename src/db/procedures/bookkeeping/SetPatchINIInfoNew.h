// Stores the update INI records of one release and OS from a SetUpdateINI document.
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_PROCEDURE_FAMILY(SetPatchINIInfoNew, ::platform::db::schema::kSetPatchINIInfoNew, int, int,
                        ::upd::db::XmlText)
