/*
 * Builds the list of built-in procedures by value on each call: the entries written out here come
 * first, then those of each group function, in the order the groups are listed.
 */
#include "platform/db/procedures/BuiltinProcedures.h"

#include "platform/db/procedures/ClientAndCacheProcedures.h"

namespace platform::db::procedures {

std::vector<BuiltinProcedure> BuiltinProcedures() {
    std::vector<BuiltinProcedure> all = {
        {"getPatchUpdateAgentInfo", DBProcedureAccess::ReadOnly, GetPatchUpdateAgentInfo},
        {"getPatchInfo", DBProcedureAccess::ReadOnly, GetPatchInfo},
        {"simGetPackageIDFromAppType", DBProcedureAccess::ReadOnly, SimGetPackageIDFromAppType},
    };
    // The procedures of the binding families, one group per line.
    for (auto group : {
             ClientAndCacheProcedures(),
         }) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

}  // namespace platform::db::procedures
