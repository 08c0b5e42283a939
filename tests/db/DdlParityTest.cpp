// The schema the layer creates and the generated bindings come from one descriptor list: every
// table family's column list selects on both engines (asked through the engine's own client),
// and a row of every family goes in and comes back field for field.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/DBFetch.h"
#include "platform/db/DBSchemaRegistry.h"
#include "platform/db/schema/BuiltinSchema.h"
#include "tests/db/BindingTestSupport.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace dbbind {
namespace {

class DdlParityTest : public dbtest::DbEngineTest {};

TEST_P(DdlParityTest, EveryFamilysColumnListSelectsFromItsTable) {
    for (const FamilyEntry& f : Families()) {
        FamilyView v = f.make(nullptr);
        const std::string sql = "SELECT " + v.statement->getColumnList() + " FROM " +
                                v.statement->getTableName() + " WHERE 1=0";
        EXPECT_EQ(CliQuery(sql), "") << sql;
        EXPECT_EQ(getOneRow(v.statement.get(), false, -1, 0), 100) << f.family;
    }
}

TEST_P(DdlParityTest, EveryTableFamilyIsOneRegisteredTable) {
    for (const platform::db::DBFamilyDesc* d : platform::db::schema::BoundFamilies()) {
        if (d->object.kind != platform::db::DB_KIND_TABLE)
            continue;
        EXPECT_EQ(platform::db::FindDBObject(d->object.name), &d->object)
            << d->family << ": the schema uses the family's own descriptor";
    }
}

TEST_P(DdlParityTest, ARowOfEveryFamilyComesBackFieldForField) {
    for (const FamilyEntry& f : Families()) {
        EXPECT_EQ(f.insertAndReadBack(), "") << f.family;
    }
}

UPD_DB_ENGINES(DdlParityTest);

}  // namespace
}  // namespace dbbind
