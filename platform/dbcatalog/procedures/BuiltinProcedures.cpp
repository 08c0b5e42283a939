#include "platform/dbcatalog/procedures/BuiltinProcedures.h"

#include <utility>

#include "platform/dbcatalog/procedures/CacheAndDownloadProcedures.h"
#include "platform/dbcatalog/procedures/ClientAndCacheProcedures.h"

namespace platform::db::procedures {

std::vector<BuiltinProcedure> BuiltinProcedures() {
    std::vector<BuiltinProcedure> all = {
        {"getPatchUpdateAgentInfo", DBProcedureAccess::ReadOnly, GetPatchUpdateAgentInfo},
        {"getPatchInfo", DBProcedureAccess::ReadOnly, GetPatchInfo},
        {"simGetPackageIDFromAppType", DBProcedureAccess::ReadOnly, SimGetPackageIDFromAppType},
    };
    AddCacheAndDownloadProcedures(&all);
    for (auto& p : ClientAndCacheProcedures()) all.push_back(std::move(p));
    return all;
}

}  // namespace platform::db::procedures
