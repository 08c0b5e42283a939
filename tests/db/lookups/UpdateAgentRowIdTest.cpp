// The agent row id of the remote cache a client holds, on both engines.
#include <gtest/gtest.h>

#include "platform/log/LogCapture.h"
#include "src/db/lookups/UpdateAgentRowId.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

class UpdateAgentRowIdTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
};
UPD_DB_ENGINES(UpdateAgentRowIdTest);

TEST_P(UpdateAgentRowIdTest, ClientIdToAgentRowId) {
    // The row of client 8 matches by client id but has isDeleted set to 1, so the lookup must pass
    // over it.
    Exec(
        "INSERT INTO PatchUpdateAgentInfo (id, clientId, isLocalDrive, cachePath, isEnabled, "
        "autoSyncWithHV, inSyncWithHV, isDeleted, packageStatus, SWSharePath) VALUES (12, 8, 1, "
        "'/gone', 1, 1, 0, 1, 0, '')");
    // Where no row is found the expected id is the caller's own -1, which shows that the output is
    // left alone.
    struct {
        int clientId;
        bool found;
        int rowId;
    } cases[] = {{6, true, 2}, {7, true, 3}, {2, false, -1}, {5, false, -1}, {8, false, -1}};
    for (const auto& c : cases) {
        int rowId = -1;
        EXPECT_EQ(GetUpdateAgentRowIdOfClient(c.clientId, rowId), c.found) << c.clientId;
        EXPECT_EQ(rowId, c.rowId) << c.clientId;
    }
    // Client 6 was found above, so false now comes from the missing table. The return value is the
    // same as for an unknown client; the logged message tells the two apart.
    Exec("DROP TABLE PatchUpdateAgentInfo");
    platform::log::LogCapture cap(10);
    int rowId = -1;
    EXPECT_FALSE(GetUpdateAgentRowIdOfClient(6, rowId));
    EXPECT_EQ(rowId, -1);
    EXPECT_TRUE(cap.Contains("Failed to read the remote cache row of client [6]"));
}

}  // namespace
