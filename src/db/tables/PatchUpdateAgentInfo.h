// The software caches (update agents). The password column is stored encrypted: getDataPtr gives
// it in clear text, rowInsert stores it encrypted (short enough for the update-agent cursor to
// read back), rowUpdate may not set it (StoredPassword.h).
#pragma once

#include "platform/db/DBStatus.h"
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
    // An update through a set clause (the caller's format text, handed on as it was given); one
    // that names the password column is refused (1000).
    template <class... Args>
    int rowUpdate(const char* setClause, Args... args) {
        if (::upd::db::SetClauseWritesPassword("PatchUpdateAgentInfo", setClause, "passwd"))
            return ::platform::db::DB_ERROR;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        return DBtable::rowUpdate(setClause, args...);
#pragma GCC diagnostic pop
    }
};
