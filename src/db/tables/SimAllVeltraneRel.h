// The supported releases ("simAllVeltraneRel"): id, release text, build number. The release table
// of the shared utilities is filled from it.
#pragma once

#include "platform/dbcatalog/schema/CatalogueFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_FAMILY_CLASSES(SimAllVeltraneRel, ::platform::db::schema::kSimAllVeltraneRel)

// Unlike the other families, the statement takes the statement base's integer option first.
class SimAllVeltraneRel
    : public ::upd::db::CDBTable<SimAllVeltraneRel_family, SimAllVeltraneRel_t2> {
  public:
    SimAllVeltraneRel(int option, DBtran* tran) : CDBTable(option, tran) {}
};
