// Reading update-agent rows the way the sync-up code does, for the agent tests.
#pragma once

#include <memory>

#include "platform/db/DBFetch.h"
#include "platform/db/DBStatus.h"
#include "src/agents/QDUpdateAgent.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"

namespace agenttest {

// The agent of the row with this id (cursor values (id, 0)), or null when there is no such row.
inline std::unique_ptr<QDUpdateAgent> AgentOfRow(int rowId, uint64_t jobId = 77) {
    GetPatchUpdateAgentInfo cursor(nullptr);
    cursor.setValues(rowId, 0);
    int counter = 0;
    if (getNextRow(&cursor, &counter, -1, 0) != platform::db::DB_SUCCESS)
        return nullptr;
    return std::make_unique<QDUpdateAgent>(2, jobId, "hv.example.com", cursor.getDataPtr(),
                                           "/central/patches");
}

}  // namespace agenttest
