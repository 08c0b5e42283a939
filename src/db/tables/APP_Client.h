// The suite's clients. The password column is stored encrypted: getDataPtr gives it in clear
// text, rowInsert stores it encrypted, rowUpdate may not set it (CDBPasswordTable.h).
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/CDBPasswordTable.h"
#include "src/db/DBFamily.h"

UPD_DB_FAMILY_CLASSES(APP_Client, ::platform::db::schema::kAPP_Client)

struct APP_ClientPassword {
    static constexpr auto field = &APP_Client_t::client_password;
    static constexpr const char* column = "client_password";
    static constexpr std::size_t room = sizeof(APP_Client_t::client_password) - 1;
};

class APP_Client
    : public ::upd::db::CDBPasswordTable<APP_Client_family, APP_Client_t2, APP_ClientPassword> {
  public:
    explicit APP_Client(DBtran* tran) : CDBPasswordTable(tran) {}
};
