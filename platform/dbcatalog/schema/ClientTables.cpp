// Clients, client groups and their properties. The tables with a binding family are described in
// ClientFamilies.h and AgentAndClientFamilies.h.
#include "platform/dbcatalog/schema/AgentAndClientFamilies.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "platform/dbcatalog/schema/ClientFamilies.h"

namespace platform::db::schema {
namespace {

constexpr const char* kId[] = {"id"};

// The id is what clientGroupId in APP_ClientGroupAssoc refers to. The no-case flag on name is the
// fifth positional field, so the two zeros before it must stay as placeholders.
constexpr DBColumnDesc kGroup[] = {
    {"id", "i"}, {"name", "s511", 0, 0, DBColumnNoCase}, {"description", "s"}};
constexpr DBIndexDesc kGroupIndexes[] = {{"name"}};
constexpr DBObjectDesc kGroupTable{.name = "APP_ClientGroup",
                                   .columns = kGroup,
                                   .keys = kId,
                                   .identityColumn = "id",
                                   .indexes = kGroupIndexes};

// Named properties of a client (install folders, binary set, update-cache agent, ...).
constexpr DBColumnDesc kClientProp[] = {{"id", "i"},
                                        {"clientId", "i"},
                                        {"attrName", "s", 0, 0, DBColumnNoCase},
                                        {"attrVal", "s"},
                                        {"modified", "x"}};
// One index over both columns, written as a single comma-separated string; two braced entries
// would make two indexes, as in kAPP_ClientGroupAssocIndexes.
constexpr DBIndexDesc kClientPropIndexes[] = {{"clientId, attrName", true}};
constexpr DBObjectDesc kClientPropTable{.name = "APP_ClientProp",
                                        .columns = kClientProp,
                                        .keys = kId,
                                        .identityColumn = "id",
                                        .indexes = kClientPropIndexes};

}  // namespace

// Tables with a binding family contribute the object inside that family, so their columns are
// described once for both uses. The pointers refer to constants with static lifetime: the caller
// may keep them and must not free them. A table described above but left out of this list is not
// returned.
std::vector<const DBObjectDesc*> ClientTables() {
    return {
        &kAPP_Client.object,    &kGroupTable,      &kAPP_ClientGroupAssoc.object,
        &kAPP_VMToPMMap.object, &kClientPropTable, &kAPP_ComponentProp.object,
    };
}

}  // namespace platform::db::schema
