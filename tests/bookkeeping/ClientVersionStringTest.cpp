// The update-info text grammar, the version-string refresh under the client's named mutex, and
// the summary's pause file, on a seeded database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/base/InstanceHome.h"
#include "platform/clock/Clock.h"
#include "platform/log/LogCapture.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/version/SPVersion.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "src/shared/locks/ClientMutex.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

struct SplitCase {
    const char* info;
    const char* servicePack;  // ToStr(false) of the version, "" when none
    const char* missing;
    const char* additional;
};

TEST(UpdateInfoGrammar, SplitCases) {
    const std::vector<SplitCase> cases = {
        {"", "", "", ""},
        {"ServicePack:14;MissingUpdates:,1,2;AdditionalUpdates:,3,4", "SP14", "1,2;", "3,4"},
        // The section mark in front of the additional updates stays with the missing ones.
        {"ServicePack:14,MissingUpdates:,1,2,,AdditionalUpdates:,3,4,", "SP14", "1,2,;", "3,4,"},
        // The packages that lack the service pack do not hide it.
        {"ServicePack:14 [Missing for Base; Other; ],MissingUpdates:,9,,AdditionalUpdates:,3,",
         "SP14", "9,;", "3,"},
        {"ServicePack:14 [Missing for ]", "SP14", "", ""},
        {"ServicePack:14", "SP14", "", ""},
        {"ServicePack:14,MissingUpdates:,9,", "SP14", "9,", ""},
        {"AdditionalUpdates:,3,5,", "", "", "3,5,"},
        // Without a service pack the missing updates are not read.
        {"MissingUpdates:,1,2;AdditionalUpdates:,7,", "", "", "7,"},
    };
    CQDPatchesUpdateDBServer server;
    for (const auto& c : cases) {
        _SPVersion version;
        std::string additional = "stale";
        std::string missing = "stale";
        server.splitPatchDetails(c.info, 0, 0, version, additional, missing);
        EXPECT_EQ(missing, c.missing) << c.info;
        EXPECT_EQ(additional, c.additional) << c.info;
        if (*c.servicePack != '\0')
            EXPECT_EQ(version.getMajorNum(), 14) << c.info;
        else
            EXPECT_EQ(version.getMajorNum(), 0) << c.info;
    }
}

TEST(UpdateInfoGrammar, SectionReader) {
    struct Case {
        const char* rest;
        const char* tag;
        const char* value;
        int length;
    };
    const std::vector<Case> cases = {
        {"ServicePack:24a;rest", "ServicePack:", "24a", 3},
        {"ServicePack:24a", "ServicePack:", "24a", 3},
        {"Other:1", "ServicePack:", "", 0},
        {"Updates:,Fix one(11),Fix two(12);x", "Updates:", "11,12,", 24},
        {"Updates:,Fix one(11),broken;x", "Updates:", "", 19},
        {"Updates:,11,12", "Updates:", ",11,12", 6},
    };
    CQDPatchesUpdateDBServer server;
    for (const auto& c : cases) {
        std::string value = "stale";
        int length = -1;
        server.getPatchStrValue(c.rest, c.tag, value, length, 0, 0);
        EXPECT_EQ(value, c.value) << c.rest;
        EXPECT_EQ(length, c.length) << c.rest;
    }
}

class ClientVersionStringTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        SeedFixture();
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(ClientVersionStringTest);

TEST_P(ClientVersionStringTest, OneClientAndAllClients) {
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.UpdateVersionString(5));
    EXPECT_TRUE(m_log.Contains("Trying to get the lock on clientId[5]"));
    EXPECT_TRUE(m_log.Contains("Releasing the lock on clientId[5]"));
    EXPECT_TRUE(m_log.Contains("ClientId: [5], Patch: ["));
    EXPECT_TRUE(server.UpdateVersionString(0));
    EXPECT_TRUE(
        m_log.Contains("Successfully computed the update version strings for all the "
                       "clients."));
}

TEST_P(ClientVersionStringTest, WaitsForTheClientsMutex) {
    FXNamedMutex* held = checkAndCreateMutex(5);
    ASSERT_NE(held, nullptr);
    auto refresh = std::async(std::launch::async, [] {
        CQDPatchesUpdateDBServer server;
        return server.UpdateVersionString(5);
    });
    // The refresh waits while the lock is held elsewhere and goes on once it is released.
    EXPECT_EQ(refresh.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    releaseMutex(held, 5);
    EXPECT_TRUE(refresh.get());
}

TEST_P(ClientVersionStringTest, GivesUpWhenTheMutexStaysTaken) {
    // 120 s of the platform clock pass in 120 ms; the lock is held throughout.
    platform::clock::ScopedTimeScale fast(0.001);
    FXNamedMutex* held = checkAndCreateMutex(5);
    ASSERT_NE(held, nullptr);
    // Another thread asks: the holder's own thread would get the lock again.
    auto refresh = std::async(std::launch::async, [] {
        CQDPatchesUpdateDBServer server;
        return server.UpdateVersionString(5);
    });
    EXPECT_FALSE(refresh.get());
    EXPECT_TRUE(
        m_log.Contains("Failed to get the mutex on the clientId 5 to calculate the update version "
                       "strings for the client."));
    // The procedure was not called.
    EXPECT_FALSE(m_log.Contains("Successfully updated the version string of the given client."));
    EXPECT_FALSE(m_log.Contains("Failed to update the version string of client[5]"));
    releaseMutex(held, 5);
}

// Summary writing pauses only for the pause file in the home's run/ folder, and only while the
// debug switch is set.
TEST_P(ClientVersionStringTest, SummaryPauseFileNeedsItsSwitchAndTheRunFolder) {
    const std::filesystem::path run = platform::base::InstanceHome() / "run";
    std::filesystem::create_directories(run);
    const std::filesystem::path pause = run / "populateSimInstalledUpdatesTbl.sleep";
    std::ofstream(pause).put('\n');
    const auto summary = [] {
        return std::async(std::launch::async, [] {
            CQDPatchesUpdateDBServer server;
            return server.populateSimInstalledUpdatesTbl(5, 0, "UpdateSync");
        });
    };
    // Switch off: the file is not looked at.
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSummaryPauseFile", 0u));
    auto unpaused = summary();
    ASSERT_EQ(unpaused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    unpaused.get();
    // Switch on: the summary waits until the file is removed.
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSummaryPauseFile", 1u));
    auto paused = summary();
    EXPECT_EQ(paused.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::filesystem::remove(pause);
    EXPECT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    paused.get();
    ASSERT_TRUE(QDPlatformInfo::setNumber("UpdateFlags", "nEnableSummaryPauseFile", 0u));
}

// Client 5 has package 1 at service pack 24a with the additional updates 12 and 13.
TEST_P(ClientVersionStringTest, SummaryIsTheClientsUpdateText) {
    CQDPatchesUpdateDBServer server;
    EXPECT_TRUE(server.populateSimInstalledUpdatesTbl(5, 0, "UpdateSync"));
    EXPECT_EQ(CliQuery("SELECT Operation, SPMajor, SPMinor, MissingUpdates, AdditionalUpdates FROM "
                       "SimInstalledUpdateSummary WHERE ClientId = 5 AND PackageId = 0"),
              "UpdateSync|24|1||12,13\n");
}

}  // namespace
