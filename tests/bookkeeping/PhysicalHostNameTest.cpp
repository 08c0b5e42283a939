// The physical machine's host name read from the instance's settings into the server's local host
// name: found, missing, empty, too long, and the instance the server takes from the process.
#include <gtest/gtest.h>

#include <string>

#include "platform/log/LogCapture.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPlatformInfo.h"
#include "platform/settings/SettingsNames.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using namespace platform::settings;

constexpr const char* kInstance = "Instance007";
constexpr const char* kMachine = "phys-node-1";

std::string MachineKey(const std::string& instance, const std::string& machine) {
    return std::string(kProductRootKey) + "\\" + instance + "\\Machines\\" + machine;
}

class PhysicalHostNameTest : public dbtest::DbEngineTest {
  protected:
    void SetUp() override {
        DbEngineTest::SetUp();
        QDPI_Focus::setFocus(kInstance);
        ASSERT_EQ(QDPlatformInfo::setString(kBaseSection, kPhysicalMachineValue, kMachine), 1);
    }
    void TearDown() override {
        QDPI_Focus::setFocus(nullptr);
        DbEngineTest::TearDown();
    }
    // A server that acts under another name until setHostName replaces it.
    static CQDPatchesUpdateDBServer Server() {
        return CQDPatchesUpdateDBServer("before", 1, "remote", 1, nullptr, 9, 0, false);
    }
    platform::log::LogCapture m_log{10};
};
UPD_DB_ENGINES(PhysicalHostNameTest);

TEST_P(PhysicalHostNameTest, ValueOfTheMachineKeyBecomesTheLocalHostName) {
    struct Case {
        const char* what;
        bool write;
        std::string value;
        bool found;
    };
    const Case cases[] = {
        {"found", true, "phys-node-1.example.com", true},
        {"missing", false, "", false},
        {"empty", true, "", false},
        {"255 bytes fit", true, std::string(255, 'h'), true},
        // Refused, not cut: a cut name could be another machine's.
        {"256 bytes are too long", true, std::string(256, 'h'), false},
    };
    const std::string key = MachineKey(kInstance, kMachine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDPlatformInfo::deleteField(key.c_str(), kHostNameValue);
        if (c.write) {
            ASSERT_EQ(QDPlatformInfo::setString(key.c_str(), kHostNameValue, c.value), 1);
        }
        m_log.Clear();
        CQDPatchesUpdateDBServer server = Server();
        EXPECT_EQ(server.GetInstanceName(), kInstance);
        EXPECT_EQ(server.setHostName(), c.found);
        EXPECT_EQ(server.GetLocalHostName(), c.found ? c.value : "");
        EXPECT_EQ(m_log.Contains("Failed to find the hostname name for [Instance007]"), !c.found);
    }
}

TEST_P(PhysicalHostNameTest, OtherInstancesAndMachinesAreNotRead) {
    ASSERT_EQ(QDPlatformInfo::setString(MachineKey("Instance008", kMachine).c_str(), kHostNameValue,
                                        "other-instance"),
              1);
    ASSERT_EQ(QDPlatformInfo::setString(MachineKey(kInstance, "phys-node-2").c_str(),
                                        kHostNameValue, "other-machine"),
              1);
    CQDPatchesUpdateDBServer server = Server();
    EXPECT_FALSE(server.setHostName());
    EXPECT_EQ(server.GetLocalHostName(), "");
}

// A machine name that makes the key longer than the key's room is refused even when a value
// stands under the whole key: the key is never cut to fit.
TEST_P(PhysicalHostNameTest, OverlongKeyIsRefused) {
    const std::string machine(256 - MachineKey(kInstance, "").size(), 'm');
    ASSERT_EQ(QDPlatformInfo::setString(kBaseSection, kPhysicalMachineValue, machine), 1);
    ASSERT_EQ(MachineKey(kInstance, machine).size(), 256u);
    QDPlatformInfo::setString(MachineKey(kInstance, machine).c_str(), kHostNameValue, "h");
    CQDPatchesUpdateDBServer server = Server();
    EXPECT_FALSE(server.setHostName());
    EXPECT_TRUE(m_log.Contains("is too long (256 bytes)"));
    EXPECT_TRUE(m_log.Contains("Failed to find the hostname name for [Instance007]"));

    const std::string fits = machine.substr(1);
    ASSERT_EQ(QDPlatformInfo::setString(kBaseSection, kPhysicalMachineValue, fits), 1);
    ASSERT_EQ(QDPlatformInfo::setString(MachineKey(kInstance, fits).c_str(), kHostNameValue, "h"),
              1);
    CQDPatchesUpdateDBServer fitting = Server();
    EXPECT_TRUE(fitting.setHostName());
    EXPECT_EQ(fitting.GetLocalHostName(), "h");
}

// Without a focus the server takes the configured instance; with neither it reads nothing.
TEST_P(PhysicalHostNameTest, InstanceComesFromTheProcessOrTheSettings) {
    QDPI_Focus::setFocus(nullptr);
    ASSERT_EQ(QDPlatformInfo::setString(MachineKey("Configured01", kMachine).c_str(),
                                        kHostNameValue, "configured.example"),
              1);
    QDPlatformInfo::deleteField(kBaseSection, kInstanceNameValue);
    {
        CQDPatchesUpdateDBServer server = Server();
        EXPECT_EQ(server.GetInstanceName(), "");
        EXPECT_FALSE(server.setHostName());
        EXPECT_TRUE(m_log.Contains("Failed to find the hostname name for []"));
    }
    ASSERT_EQ(QDPlatformInfo::setString(kBaseSection, kInstanceNameValue, "Configured01"), 1);
    CQDPatchesUpdateDBServer server;
    EXPECT_EQ(server.GetInstanceName(), "Configured01");
    EXPECT_TRUE(server.setHostName());
    EXPECT_EQ(server.GetLocalHostName(), "configured.example");
}

}  // namespace
