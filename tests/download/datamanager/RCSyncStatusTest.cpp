// The sync status and flag of a remote cache within a sync-up job, on both engines: written then
// read back, missing values written as 0, rewritten in place, and the database's failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/download/datamanager/PatchDataManagerTestSupport.h"

namespace {

constexpr int kJob = 77;
constexpr int kCache = 6;
constexpr int kInSync = 0x44000040;
constexpr int kNotInSync = 0x4400004A;

// A write answers the database's status: 0, or 100 from a procedure that returns no row.
bool Written(uint32_t rc) {
    return rc == 0 || rc == 100;
}

class RCSyncStatusTest : public pdmtest::PatchDataManagerTest {};
UPD_DB_ENGINES(RCSyncStatusTest);

TEST_P(RCSyncStatusTest, WhatIsWrittenIsReadBack) {
    struct Case {
        int* status;
        int* flag;
        int expectedStatus;
        int expectedFlag;
        bool askTheEngine;  // also read the row with the engine's own client
    };
    int inSync = kInSync;
    int notInSync = kNotInSync;
    int zero = 0;
    int classic = 1;
    int cdn = 2;
    const Case cases[] = {
        {&zero, &classic, 0, 1, false},          // classic sync chosen
        {&zero, &cdn, 0, 2, false},              // content delivery chosen
        {&inSync, &classic, kInSync, 1, false},  // after a sync run
        {&notInSync, &cdn, kNotInSync, 2, false},
        {&inSync, nullptr, kInSync, 0, true},  // a missing pointer is written as 0
        {nullptr, &cdn, 0, 2, true},
        {nullptr, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Written(m_manager->SetRCSyncStatus(kJob, kCache, c.status, c.flag)));
        int status = -1;
        int flag = -1;
        ASSERT_EQ(m_manager->GetRCSyncStatus(kJob, kCache, status, flag), 0u);
        EXPECT_EQ(status, c.expectedStatus);
        EXPECT_EQ(flag, c.expectedFlag);
        if (c.askTheEngine) {
            EXPECT_EQ(Cli("SELECT status, flag FROM PatchUASyncStatus WHERE jobId = 77 AND "
                          "clientId = 6"),
                      std::to_string(c.expectedStatus) + "|" + std::to_string(c.expectedFlag));
        }
    }
    // One row, rewritten in place.
    EXPECT_EQ(Cli("SELECT COUNT(*) FROM PatchUASyncStatus"), "1");
    EXPECT_TRUE(
        m_log.Contains("Successfully set status [1140850752] and flag [0] for jobId [77] "
                       "and clientId [6]"));
    EXPECT_TRUE(
        m_log.Contains("Status [0] and flag [0] retrieved for jobId [77] and clientId [6]"));
}

TEST_P(RCSyncStatusTest, EachJobAndCacheHasItsOwnEntry) {
    int a = kInSync, one = 1, b = kNotInSync, two = 2;
    ASSERT_TRUE(Written(m_manager->SetRCSyncStatus(kJob, kCache, &a, &one)));
    ASSERT_TRUE(Written(m_manager->SetRCSyncStatus(kJob, 7, &b, &two)));
    ASSERT_TRUE(Written(m_manager->SetRCSyncStatus(78, kCache, &b, &one)));
    EXPECT_EQ(Cli("SELECT jobId, clientId, status, flag FROM PatchUASyncStatus ORDER BY "
                  "jobId, clientId"),
              "77|6|1140850752|1\n77|7|1140850762|2\n78|6|1140850762|1");
    int status = 0, flag = 0;
    ASSERT_EQ(m_manager->GetRCSyncStatus(kJob, 7, status, flag), 0u);
    EXPECT_EQ(status, kNotInSync);
    EXPECT_EQ(flag, 2);
}

TEST_P(RCSyncStatusTest, NoEntryIsOneHundredAndLeavesTheOutputs) {
    int status = 123;
    int flag = 456;
    EXPECT_EQ(m_manager->GetRCSyncStatus(kJob, kCache, status, flag), 100u);
    EXPECT_EQ(status, 123);
    EXPECT_EQ(flag, 456);
    EXPECT_TRUE(m_log.Contains("DB entry for job Id [77] and client Id [6] does not exist"));
}

TEST_P(RCSyncStatusTest, ADatabaseFailureIsReturnedAndLogged) {
    Exec("DROP TABLE PatchUASyncStatus");
    int one = 1;
    EXPECT_EQ(m_manager->SetRCSyncStatus(kJob, kCache, &one, &one), 1000u);
    EXPECT_TRUE(m_log.Contains("Failed to set UA status in DB with error [1000:"));
    EXPECT_FALSE(m_log.Contains("Successfully set status"));
    int status = 9;
    int flag = 9;
    EXPECT_EQ(m_manager->GetRCSyncStatus(kJob, kCache, status, flag), 1000u);
    EXPECT_EQ(status, 9);
    EXPECT_EQ(flag, 9);
    EXPECT_TRUE(m_log.Contains("Failed to get UA status in DB with error [1000:"));
}

}  // namespace
