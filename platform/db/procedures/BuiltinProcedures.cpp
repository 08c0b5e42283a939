#include "platform/db/procedures/BuiltinProcedures.h"

namespace platform::db::procedures {

std::vector<BuiltinProcedure> BuiltinProcedures() {
    return {
        {"getPatchUpdateAgentInfo", DBProcedureAccess::ReadOnly, GetPatchUpdateAgentInfo},
        {"getPatchInfo", DBProcedureAccess::ReadOnly, GetPatchInfo},
        {"simGetPackageIDFromAppType", DBProcedureAccess::ReadOnly, SimGetPackageIDFromAppType},
    };
}

}  // namespace platform::db::procedures
