// The schema the layer creates and the generated bindings come from one descriptor list: every
// table family is the registered table, and a row of every table family goes in and comes back
// field for field (that every column list selects on both engines is in FamilyTableTest.cpp).
#include <gtest/gtest.h>

#include <string>

#include "platform/db/schema/DBSchemaRegistry.h"
#include "platform/db/table/DBFetch.h"
#include "platform/dbcatalog/schema/BuiltinSchema.h"
#include "src/db/tables/PatchMultiCache.h"
#include "tests/platform/db/support/DbTestEnv.h"
#include "tests/support/db/BoundFamilies.h"

namespace dbbind {
namespace {

class DdlParityTest : public dbtest::DbEngineTest {};

TEST_P(DdlParityTest, EveryTableFamilyIsOneRegisteredTable) {
    for (const platform::db::DBFamilyDesc* d : platform::db::schema::BoundFamilies()) {
        if (d->object.kind != platform::db::DB_KIND_TABLE)
            continue;
        EXPECT_EQ(platform::db::FindDBObject(d->object.name), &d->object)
            << d->family << ": the schema uses the family's own descriptor";
        // The binding can only write back a number the engine gives.
        const std::string serial = d->serialColumn;
        EXPECT_TRUE(serial.empty() || serial == d->object.identityColumn)
            << d->family << ": serial column " << serial;
    }
}

TEST_P(DdlParityTest, ARowOfEveryFamilyComesBackFieldForFieldUnderBothBases) {
    for (int newBase : {1, 0}) {
        ScopedNewDBBase base(newBase);
        for (const FamilyEntry* f : TableFamilies()) {
            EXPECT_EQ(f->insertAndReadBack(), "") << f->family << " base " << newBase;
            Exec(std::string("DELETE FROM ") + f->make(nullptr).statement->getTableName());
        }
    }
}

// Callers spell column names in either case in where and set texts.
TEST_P(DdlParityTest, IdentifiersCompareWithoutRegardToCase) {
    {
        PatchMultiCache insert(nullptr);
        insert.getDataPtr()->ClientId = 6;
        insert.getDataPtr()->ReleaseId = 16;
        insert.getDataPtr()->OSId = 3;
        ASSERT_EQ(insert.rowInsert(false), 0) << insert.getErrorStr(1000);
        EXPECT_GT(insert.getDataPtr()->id, 0) << "the serial value the engine gave";
    }
    {
        PatchMultiCache update(nullptr);
        update.setWhere("clientId = %d AND releaseid = %d", 6, 16);
        EXPECT_EQ(update.rowUpdate("isSPValid = %d", 1), 0) << update.getErrorStr(1000);
    }
    PatchMultiCache read(nullptr);
    read.setWhere("ClientId = %d", 6);
    ASSERT_EQ(getOneRow(&read, false, -1, 0), 0) << read.getErrorStr(1000);
    EXPECT_EQ(read.getDataPtr()->IsSPValid, 1);
    EXPECT_EQ(read.getDataPtr()->AddUpdates, nullptr) << "a NULL heap text stays null";
}

UPD_DB_ENGINES(DdlParityTest);

}  // namespace
}  // namespace dbbind
