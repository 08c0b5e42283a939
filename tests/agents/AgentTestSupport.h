// The agent tests' shared pieces: a database with the catalogue loaded, and reading update-agent
// rows the way the sync-up code does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/db/DBStatus.h"
#include "platform/db/table/DBFetch.h"
#include "src/agents/agent/QDUpdateAgent.h"
#include "src/db/cursors/GetPatchUpdateAgentInfo.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace agenttest {

// A seeded database on the engine under test with the OS table and the supported releases read
// from its catalogue, as the agent code finds them in a running server. A derived SetUp returns
// when this one failed (`HasFatalFailure()`).
class CatalogueTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
        SetOSTypesInfo();
        SetReleaseRowSourceFactory(&MakeReleaseRowSource);
        ClearReleasesSupported();
        ASSERT_TRUE(SetReleasesSupported());
    }
    void TearDown() override {
        ClearReleasesSupported();
        DbEngineTest::TearDown();
    }
};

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
