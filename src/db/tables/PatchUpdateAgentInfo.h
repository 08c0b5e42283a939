// The software caches (update agents). The password column is stored encrypted: getDataPtr gives
// it in clear text, rowInsert stores it encrypted (StoredPassword.h), short enough for the
// update-agent cursor to read back.
#pragma once

#include "platform/db/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"
#include "src/db/StoredPassword.h"

UPD_DB_FAMILY_CLASSES(PatchUpdateAgentInfo, ::platform::db::schema::kPatchUpdateAgentInfo)

class PatchUpdateAgentInfo
    : public ::upd::db::CDBTable<PatchUpdateAgentInfo_family, PatchUpdateAgentInfo_t2> {
  public:
    explicit PatchUpdateAgentInfo(DBtran* tran) : CDBTable(0, tran) {}

    PatchUpdateAgentInfo_t* getDataPtr() {
        PatchUpdateAgentInfo_t* row = CDBTable::getDataPtr();
        ::upd::db::RevealPassword("PatchUpdateAgentInfo", row->passwd, sizeof row->passwd);
        return row;
    }
    int rowInsert(bool flag) {
        PatchUpdateAgentInfo_t* row = CDBTable::getDataPtr();
        return ::upd::db::InsertWithStoredPassword(*this, flag, "PatchUpdateAgentInfo", row->passwd,
                                                   sizeof row->passwd,
                                                   ::upd::db::kAgentPasswordRoom);
    }
};
