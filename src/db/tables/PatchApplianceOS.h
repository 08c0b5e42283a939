// The appliance operating systems of remote caches. The table declares no key, so the
// statement's order is its serial column, "id", given here.
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"

UPD_DB_FAMILY_CLASSES(PatchApplianceOS, ::platform::db::schema::kPatchApplianceOS)

class PatchApplianceOS : public ::upd::db::CDBTable<PatchApplianceOS_family, PatchApplianceOS_t2> {
  public:
    explicit PatchApplianceOS(DBtran* tran) : CDBTable(0, tran) { setOrderBy("id"); }
};
