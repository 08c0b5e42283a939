// The suite's clients. The password column is stored encrypted: getDataPtr gives it in clear
// text, rowInsert stores it encrypted (StoredPassword.h).
#pragma once

#include "platform/db/schema/AgentAndClientFamilies.h"
#include "src/db/DBFamily.h"
#include "src/db/StoredPassword.h"

UPD_DB_FAMILY_CLASSES(APP_Client, ::platform::db::schema::kAPP_Client)

class APP_Client : public ::upd::db::CDBTable<APP_Client_family, APP_Client_t2> {
  public:
    explicit APP_Client(DBtran* tran) : CDBTable(0, tran) {}

    APP_Client_t* getDataPtr() {
        APP_Client_t* row = CDBTable::getDataPtr();
        ::upd::db::RevealPassword("APP_Client", row->client_password, sizeof row->client_password);
        return row;
    }
    int rowInsert(bool flag) {
        APP_Client_t* row = CDBTable::getDataPtr();
        return ::upd::db::InsertWithStoredPassword(*this, flag, "APP_Client", row->client_password,
                                                   sizeof row->client_password,
                                                   sizeof row->client_password - 1);
    }
};
