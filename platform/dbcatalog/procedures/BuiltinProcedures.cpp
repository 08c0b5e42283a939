// The list of procedure groups of the catalogue. A new sub-folder's group is added here once;
// bodies added to an existing group need no change here.
#include "platform/dbcatalog/procedures/BuiltinProcedures.h"

#include "platform/dbcatalog/procedures/agents/AgentProcedures.h"
#include "platform/dbcatalog/procedures/bookkeeping/BookkeepingProcedures.h"
#include "platform/dbcatalog/procedures/download/DownloadProcedures.h"
#include "platform/dbcatalog/procedures/server/ServerProcedures.h"

namespace platform::db::procedures {

std::span<const std::span<const BuiltinProcedure>> AllBuiltinProcedureGroups() {
    static constexpr std::span<const BuiltinProcedure> kGroups[] = {
        kServerProcedures,
        kAgentProcedures,
        kDownloadProcedures,
        kBookkeepingProcedures,
    };
    return kGroups;
}

}  // namespace platform::db::procedures
