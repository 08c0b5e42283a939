// The suite's clients. The password column is stored encrypted: getDataPtr gives it in clear
// text, rowInsert stores it encrypted, rowUpdate may not set it (StoredPassword.h).
#pragma once

#include "platform/db/DBStatus.h"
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
    // An update through a set clause (the caller's format text, handed on as it was given); one
    // that names the password column is refused (1000).
    template <class... Args>
    int rowUpdate(const char* setClause, Args... args) {
        if (::upd::db::SetClauseWritesPassword("APP_Client", setClause, "client_password"))
            return ::platform::db::DB_ERROR;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return DBtable::rowUpdate(setClause, args...);
#pragma GCC diagnostic pop
    }
};
