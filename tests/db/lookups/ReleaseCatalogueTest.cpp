// The release table is filled from "simAllVeltraneRel" through the SimAllVeltraneRel binding,
// installed as its row source when the library is loaded: newest release first ("id DESC").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/table/DBFetch.h"
#include "src/db/lookups/ReleaseCatalogue.h"
#include "src/db/tables/SimAllVeltraneRel.h"
#include "src/shared/catalog/ReleaseTable.h"
#include "src/shared/catalog/UpdateTables.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace dbbind {
namespace {

using platform::db::DBValue;

class ReleaseCatalogueTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        ClearReleasesSupported();
    }
    void TearDown() override {
        ClearReleasesSupported();
        DbEngineTest::TearDown();
    }
    void AddRelease(int id, const char* name) {
        Exec("INSERT INTO simAllVeltraneRel (id, release, buildNum) VALUES (?, ?, 0)",
             {DBValue::Int(id), DBValue::Text(name)});
    }
};

TEST_P(ReleaseCatalogueTest, TheBindingIsTheReleaseTablesSourceFromLoadTime) {
    // Installed by the library itself; put back what was there.
    const ReleaseRowSourceFactory installed = SetReleaseRowSourceFactory(nullptr);
    SetReleaseRowSourceFactory(installed);
    EXPECT_EQ(installed, &MakeReleaseRowSource);
}

TEST_P(ReleaseCatalogueTest, IdDescendingRoundTrip) {
    // Stored out of order, one beyond the table's three rows.
    AddRelease(15, "10.0");
    AddRelease(17, "12");
    AddRelease(14, "9.0");
    AddRelease(16, "11.0");

    std::vector<int> ids;
    SimAllVeltraneRel s(0, nullptr);
    s.setIsolationType(kIsolationReadUncommitted);
    s.setOrderBy("id DESC");
    int count = 0;
    while (getNextRow(&s, &count, -1, 0) == 0) ids.push_back(s.getDataPtr()->id);
    EXPECT_EQ(ids, (std::vector<int>{17, 16, 15, 14}));
    EXPECT_EQ(count, 4);

    ASSERT_TRUE(SetReleasesSupported());
    EXPECT_EQ(ReleasesSupported[0].id, 17);
    EXPECT_EQ(ReleasesSupported[0].name, "12.0.0");
    EXPECT_EQ(ReleasesSupported[1].id, 16);
    EXPECT_EQ(ReleasesSupported[1].name, "11.0.0");
    EXPECT_EQ(ReleasesSupported[2].id, 15);
    EXPECT_EQ(ReleasesSupported[2].name, "10.0.0");
}

TEST_P(ReleaseCatalogueTest, ADatabaseFailureLeavesTheTableToBeFilledLater) {
    Exec("DROP TABLE simAllVeltraneRel");
    EXPECT_FALSE(SetReleasesSupported());
    EXPECT_EQ(ReleasesSupported[0].id, 0);
}

UPD_DB_ENGINES(ReleaseCatalogueTest);

}  // namespace
}  // namespace dbbind
