/*
 * Writes settings through QDPlatformInfo's static setters and checks what the identity getters
 * make of them: machine and host names, client names, platform type, focus and log levels. Each
 * test first builds a TestHome, so that reads and writes meet that home's settings. With nothing
 * set, some getters fall back to a default such as the host name, while others report 0 for not
 * found. The focus is a value set at run time that takes precedence over the configured instance
 * name, and one test reads it from several threads while another value is being written.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/settings/QDPI_Base.h"
#include "platform/settings/QDPI_Focus.h"
#include "platform/settings/QDPI_Havrel.h"
#include "platform/settings/QDPlatformInfo.h"
#include "tests/platform/settings/SettingsTestHome.h"

namespace {

using settingstest::TestHome;

std::string HostName() {
    // The buffer is zero-filled and gethostname is told of one byte less, so the last byte stays
    // zero and the text ends even if a long name fills the rest.
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

TEST(Identity, DefaultsWithoutSettings) {
    TestHome home;
    EXPECT_EQ(QDPlatformInfo::getPhysicalMachine(), HostName());
    std::string name;
    EXPECT_EQ(QDPlatformInfo::getHavrelHostName(name), 1);
    EXPECT_EQ(name, HostName());
    EXPECT_EQ(QDPlatformInfo::findHavrelClientName(name), 0);
    EXPECT_EQ(QDPlatformInfo::getClientNameFromHostName("other.host", name), 0);
    EXPECT_EQ(QDPI_Base::getPlatformType(), 1u);
    EXPECT_EQ(QDPI_Havrel::getTrelloxId(), 0u);
    EXPECT_EQ(QDPI_Base::getVeltraneTempDirectory(), (home.path() / "Temp").string());
    EXPECT_EQ(QDPI_Focus::getFocus(), "");
}

TEST(Identity, ConfiguredValues) {
    TestHome home;
    QDPlatformInfo::setString("Base", "sPhysicalMachine", "phys1");
    QDPlatformInfo::setString("Base", "sHavrelHostName", "hv.example");
    QDPlatformInfo::setString("Base", "sHavrelHostNameMangled", "hv.example*hv*8400");
    QDPlatformInfo::setString("Base", "sHavrelClientName", "hv");
    QDPlatformInfo::setString("ClientHostNames", "c1.example", "client1");
    QDPlatformInfo::setNumber("Base", "nPlatformType", 0);
    QDPlatformInfo::setNumber("Base", "nTrelloxId", 2);
    QDPlatformInfo::setString("Base", "dVELTRANETEMPDIR", "/var/tmp/x");
    QDPlatformInfo::setString("Base", "sInstanceName", "Instance001");
    EXPECT_EQ(QDPlatformInfo::getPhysicalMachine(), "phys1");
    char buf[64];
    EXPECT_EQ(QDPlatformInfo::getHavrelHostName(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "hv.example");
    EXPECT_EQ(QDPlatformInfo::findHavrelHostNameMangled(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "hv.example*hv*8400");
    // The host hv.example has no entry under ClientHostNames. It equals the configured
    // sHavrelHostName, so the answer comes from sHavrelClientName, while c1.example below is
    // looked up in ClientHostNames.
    EXPECT_EQ(QDPlatformInfo::getClientNameFromHostName("hv.example", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "hv");
    EXPECT_EQ(QDPlatformInfo::getClientNameFromHostName("c1.example", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "client1");
    // The default is 1, so reading 0 here proves that a configured zero counts as a value and not
    // as missing.
    EXPECT_EQ(QDPlatformInfo::getQDPlatformType(), 0u);
    EXPECT_EQ(QDPI_Havrel::getTrelloxId(), 2u);
    EXPECT_EQ(QDPI_Base::getVeltraneTempDirectory(), "/var/tmp/x");
    EXPECT_EQ(QDPI_Focus::getFocus(), "Instance001");
    QDPI_Focus::setFocus("Other");
    EXPECT_EQ(QDPI_Focus::getFocus(), "Other");
    // A null focus drops the one set at run time, and the configured sInstanceName shows through
    // again.
    QDPI_Focus::setFocus(nullptr);
    EXPECT_EQ(QDPI_Focus::getFocus(), "Instance001");
}

TEST(Identity, FocusIsSafeForConcurrentReaders) {
    TestHome home;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string f = QDPI_Focus::getFocus();
                // A reader may run before the first write and see the empty focus; after that only
                // the two written names are legal. Anything else would be a mix of both.
                if (f != "" && f != "InstanceA" && f != "InstanceBBBBBBBBBBBBBBBBBBBBBBBBBB")
                    ++bad;
                // Four readers taking the focus's lock back to back starved the writer on a
                // busy machine; a yield between reads keeps the race and lets the writer in.
                std::this_thread::yield();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // The names differ in length, so a read that overlaps a write without locking could pair
        // the text of one with the length of the other.
        QDPI_Focus::setFocus(i % 2 ? "InstanceA" : "InstanceBBBBBBBBBBBBBBBBBBBBBBBBBB");
    }
    // The flag must be set before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    QDPI_Focus::setFocus("");
    EXPECT_EQ(bad.load(), 0);
}

TEST(Identity, LogLevelsComeFromTheSettings) {
    TestHome home;
    QDPlatformInfo::setNumber("EvDebug", "nDebugLevel", 2);
    QDPlatformInfo::setNumber("EvDebug", "nDebugLevel_Verbose", 10);
    EvDebugFileInstance a;
    EvDebugFileInstance b;
    EvDebug la;
    EvDebug lb;
    // No level is set for Plain, so it gets the general nDebugLevel of 2. Verbose has its own
    // nDebugLevel_Verbose, which wins with 10.
    ASSERT_EQ(la.initialize(&a, EvDebug::getLogId("Plain"), 0, false, ""), 0);
    ASSERT_EQ(lb.initialize(&b, EvDebug::getLogId("Verbose"), 0, false, ""), 0);
    EXPECT_EQ(la.GetDebugLevel(), 2);
    EXPECT_EQ(lb.GetDebugLevel(), 10);
}

}  // namespace
