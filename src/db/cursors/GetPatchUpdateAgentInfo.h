// The update-agent cursor (inUAId, isClientId). Its row is also the record that describes one
// update agent to QDUpdateAgent. The password arrives in its stored form; getDataPtr gives it in
// clear text (StoredPassword.h).
#pragma once

#include "platform/dbcatalog/schema/ClientCacheProcFamilies.h"
#include "src/db/DBFamily.h"
#include "src/db/StoredPassword.h"

UPD_DB_FAMILY_CLASSES(GetPatchUpdateAgentInfo, ::platform::db::schema::kGetPatchUpdateAgentInfo)

class GetPatchUpdateAgentInfo
    : public ::upd::db::CDBCursor<GetPatchUpdateAgentInfo_family, GetPatchUpdateAgentInfo_t2> {
  public:
    explicit GetPatchUpdateAgentInfo(DBtran* tran) : CDBCursor(0, tran) {}

    GetPatchUpdateAgentInfo_t* getDataPtr() {
        GetPatchUpdateAgentInfo_t* row = CDBCursor::getDataPtr();
        ::upd::db::RevealPassword("GetPatchUpdateAgentInfo", row->passwd, sizeof row->passwd);
        return row;
    }
};
