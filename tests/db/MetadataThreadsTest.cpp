// The class-wide metadata of a family is filled once, by whichever metadata object comes first,
// while statements of the family are built on many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/db/table/DBtable.h"
#include "src/db/DBFamily.h"

// A family no other test builds, so that its first metadata objects race here.
#define UPD_DB_COLUMNS_UpdTestRace(COL) \
    COL(id, "i")                        \
    COL(name, "s33")                    \
    COL(note, "s")                      \
    COL(when, "x")

namespace dbbind::testfamilies {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The column list order matters beyond this array: the test below expects the same order, id,
// name, note, when, in both the static column vector and the schema string, so a column added or
// moved here changes both expectations.
inline constexpr platform::db::DBColumnDesc kRaceColumns[] = {
    UPD_DB_COLUMNS_UpdTestRace(UPD_DB_SCHEMA_COLUMN)};
// Each key gives one "key = ?" term of the primary where clause, in this order, which is how id
// and name become "id = ?AND name = ?".
inline constexpr const char* kRaceKeys[] = {"id", "name"};
inline constexpr platform::db::DBForeignKeyDesc kRaceForeignKeys[] = {{"Other", "id", "otherId"}};
inline constexpr platform::db::DBFamilyDesc kUpdTestRace{
    .object = {.name = "updTestRace", .columns = kRaceColumns, .keys = kRaceKeys},
    .family = "UpdTestRace",
    .defVersion = "1.0.0.1",
    .foreignKeys = kRaceForeignKeys};
#pragma GCC diagnostic pop

}  // namespace dbbind::testfamilies

UPD_DB_TABLE_FAMILY(UpdTestRace, ::dbbind::testfamilies::kUpdTestRace)

namespace {

TEST(MetadataThreadsTest, ClassWideMetadataIsFilledOnceUnderConcurrentConstruction) {
    ASSERT_EQ(DBtable::b_newDBBase, 1);
    // This holds just once per process. The test itself leaves the flag set, so running it a
    // second time in the same process stops here.
    ASSERT_FALSE(UpdTestRace_t2::s_isInitialized.load()) << "no other test may build this family";
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> wrongPrimaryWhere{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Each thread counts itself in and then yields until all 8 have arrived, so the first
            // constructors start together. Without this barrier the first thread could finish
            // filling the metadata before the others exist.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                UpdTestRace statement(nullptr);
                // Read right after construction, so a thread that gets past the constructor while
                // the metadata is half filled is counted. The result goes into an atomic and is
                // judged once, after the join, over 8 x 20 = 160 statements.
                if (statement.getColumnMetaData()->getPrimaryWhere() != "id = ?AND name = ?")
                    wrongPrimaryWhere.fetch_add(1);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrongPrimaryWhere.load(), 0);
    EXPECT_TRUE(UpdTestRace_t2::s_isInitialized.load());
    EXPECT_EQ(UpdTestRace_t2::m_staticColumnVec,
              (std::vector<std::string>{"id", "name", "note", "when"}));
    // Traced per column: id gives "i|", name "s33|", note "s|", and when, declared as "x", gives
    // "b|".
    EXPECT_EQ(UpdTestRace_t2::structSchema, "i|s33|s|b|") << "a date-time is stored as 64 bits";
    EXPECT_EQ(UpdTestRace_t2::m_name, "UpdTestRace");
    EXPECT_EQ(UpdTestRace_t2::m_type, 1);
    EXPECT_EQ(UpdTestRace_t2::m_foreignKeyMap.size(), 1u);
}

}  // namespace
