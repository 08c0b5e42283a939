// Host texts handed to an attach: plain names, host:port, bracketed IPv6 and the mangled form
// "host*client*port" that the suite's DemangleHostName splits the same way.
#include <gtest/gtest.h>

#include "platform/net/QdsAddress.h"

namespace {

TEST(QdsAddress, ParsesEveryAcceptedForm) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"central", "central", platform::net::kQdsDefaultPort},
        {"central:9000", "central", 9000},
        {"[::1]:9001", "::1", 9001},
        {"127.0.0.1*peer-01*9002", "127.0.0.1", 9002},
        {"host-a*client-a", "host-a", platform::net::kQdsDefaultPort},
        {"host-a**9003", "host-a", 9003},
    };
    for (const Case& c : cases) {
        platform::net::QdsAddress address;
        ASSERT_TRUE(platform::net::ParseQdsAddress(c.text, address).IsSuccess()) << c.text;
        EXPECT_EQ(address.host, c.host) << c.text;
        EXPECT_EQ(address.port, c.port) << c.text;
    }
}

TEST(QdsAddress, RefusesMalformedTexts) {
    for (const char* text : {"", "*client*9000", "a*b*c*d", "host:0", "host:70000", "host:x",
                             "[::1", "ho st", "host*client*port"}) {
        platform::net::QdsAddress address;
        EXPECT_FALSE(platform::net::ParseQdsAddress(text, address).IsSuccess()) << text;
    }
}

}  // namespace
