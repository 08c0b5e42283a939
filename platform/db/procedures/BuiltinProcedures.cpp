#include "platform/db/procedures/BuiltinProcedures.h"

#include "platform/db/procedures/CacheAndDownloadProcedures.h"

namespace platform::db::procedures {

std::vector<BuiltinProcedure> BuiltinProcedures() {
    std::vector<BuiltinProcedure> all = {
        {"getPatchUpdateAgentInfo", DBProcedureAccess::ReadOnly, GetPatchUpdateAgentInfo},
        {"getPatchInfo", DBProcedureAccess::ReadOnly, GetPatchInfo},
        {"simGetPackageIDFromAppType", DBProcedureAccess::ReadOnly, SimGetPackageIDFromAppType},
    };
    AddCacheAndDownloadProcedures(&all);
    return all;
}

}  // namespace platform::db::procedures
