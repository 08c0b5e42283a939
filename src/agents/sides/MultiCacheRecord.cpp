/*
 * Fetches one multi-cache record through a stored procedure and turns such a record into the
 * folder name under which its service pack is stored.
 */
#include "src/agents/sides/MultiCacheRecord.h"

#include "platform/base/CZuString.h"
#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"

namespace upd::agents {

int LookupMultiCacheRecord(int uaClientId, int osId, int cacheLevel, int clientId,
                           GetPatchMultiCacheInfo_t& record) {
    GetPatchMultiCacheInfo statement(nullptr);
    statement.setIsolationType(kIsolationReadUncommitted);
    statement.setValues(uaClientId, kMultiCacheRelease, osId, cacheLevel, clientId);
    const int rc = getOneRow(&statement, false, -1, 0);
    // Copied out because `statement` ends with this function; on any other status `record` keeps
    // what the caller had in it.
    if (rc == platform::db::DB_SUCCESS)
        record = *statement.getDataPtr();
    return rc;
}

std::string ServicePackFolderName(const GetPatchMultiCacheInfo_t& record) {
    // Text "3", transaction 12 and revision 4 give "SP3_12_R4".
    return CZuString::Format("SP{1}_{2}_R{3}", std::string(record.oHighestSP),
                             record.oTransactionId, record.oRevisionId)
        .str();
}

}  // namespace upd::agents
