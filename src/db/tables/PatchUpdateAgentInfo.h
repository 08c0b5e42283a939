// The software caches (update agents). The password column is stored encrypted: getDataPtr gives
// it in clear text, rowInsert stores it encrypted (short enough for the update-agent cursor to
// read back), rowUpdate may not set it (CDBPasswordTable.h).
#pragma once

#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "src/db/CDBPasswordTable.h"
#include "src/db/DBFamily.h"

UPD_DB_FAMILY_CLASSES(PatchUpdateAgentInfo, ::platform::db::schema::kPatchUpdateAgentInfo)

struct PatchUpdateAgentInfoPassword {
    static constexpr auto field = &PatchUpdateAgentInfo_t::passwd;
    static constexpr const char* column = "passwd";
    static constexpr std::size_t room = ::upd::db::kAgentPasswordRoom;
};

class PatchUpdateAgentInfo
    : public ::upd::db::CDBPasswordTable<PatchUpdateAgentInfo_family, PatchUpdateAgentInfo_t2,
                                         PatchUpdateAgentInfoPassword> {
  public:
    explicit PatchUpdateAgentInfo(DBtran* tran) : CDBPasswordTable(tran) {}
};
