// The legacy package table of the patch database client: its size and the slots the system's
// lookups depend on.
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <set>
#include <string>

#include "platform/suite/packages/CQdPatchesUpdateDBClient.h"

namespace {

TEST(CQdPatchesUpdateDBClient, LegacyTableHasTheShapeTheLookupsNeed) {
    const NameKey* table = nullptr;
    {
        CQdPatchesUpdateDBClient client;
        table = client.GetPlatformList();
    }  // the table outlives the client
    ASSERT_NE(table, nullptr);
    const int size = CQdPatchesUpdateDBClient::kPlatformListSize;
    EXPECT_EQ(size, 200);

    int named = 0;
    int withoutPackage = 0;
    std::map<long long, int> packages;
    std::map<std::string, int> names;
    for (int i = 0; i < size; ++i) {
        const NameKey& key = table[i];
        if (key.m_name == nullptr) {
            EXPECT_EQ(key.m_legacyId, 0) << i;
            EXPECT_EQ(key.m_simPackageId, 0) << i;
            continue;
        }
        ++named;
        EXPECT_GE(key.m_legacyId, 1) << i;
        EXPECT_LE(key.m_legacyId, 1212) << i;
        EXPECT_GE(key.m_simPackageId, 0) << i;
        EXPECT_LE(key.m_simPackageId, 2005) << i;
        if (key.m_simPackageId == 0)
            ++withoutPackage;
        ++packages[key.m_simPackageId];
        ++names[key.m_name];
    }
    EXPECT_EQ(named, 148);
    EXPECT_EQ(withoutPackage, 8);
    // Several names share a SIM package id.
    int shared = 0;
    for (const auto& [id, count] : packages)
        if (id != 0 && count > 1)
            ++shared;
    EXPECT_GT(shared, 1);
    // One name in two slots, 2 and 176; the first slot wins every lookup by name.
    ASSERT_NE(table[2].m_name, nullptr);
    ASSERT_NE(table[176].m_name, nullptr);
    EXPECT_STREQ(table[2].m_name, table[176].m_name);
    EXPECT_EQ(table[2].m_simPackageId, 51);
    EXPECT_EQ(table[176].m_simPackageId, 2003);
    for (const auto& [name, count] : names)
        EXPECT_EQ(count, name == table[2].m_name ? 2 : 1) << name;
    // Legacy id 1: slots 14 and 132 only.
    std::set<int> legacyOne;
    for (int i = 0; i < size; ++i)
        if (table[i].m_name != nullptr && table[i].m_legacyId == 1)
            legacyOne.insert(i);
    EXPECT_EQ(legacyOne, (std::set<int>{14, 132}));
    EXPECT_EQ(table[14].m_simPackageId, 901);
    EXPECT_STREQ(table[132].m_name, "QDVtMWT");
    EXPECT_EQ(table[132].m_simPackageId, 1101);
    // The bare-metal recovery server package is in the table.
    EXPECT_EQ(packages.count(554), 1u);
}

}  // namespace
