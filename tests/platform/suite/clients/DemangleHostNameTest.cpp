/*
 * Splits a mangled name of the form host*client*port and joins the parts again, one table row at a
 * time, for valid and malformed input.
 */
#include <gtest/gtest.h>

#include "platform/suite/clients/DemangleHostName.h"

namespace {

TEST(DemangleHostName, SplitsAndJoinsTheThreeParts) {
    struct {
        const char* mangled;
        bool ok;
        const char* host;
        const char* client;
        unsigned port;
    } cases[] = {
        {"host1.example.com*client1*8400", true, "host1.example.com", "client1", 8400},
        {"host1*client1", true, "host1", "client1", 0},
        {"host1", true, "host1", "", 0},
        {"host1**8400", true, "host1", "", 8400},
        {"", false, "", "", 0},
        {"*client", false, "", "", 0},
        {"h*c*0", false, "", "", 0},
        {"h*c*70000", false, "", "", 0},
        {"h*c*84x", false, "", "", 0},
        {"h*c*1*2", false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mangled);
        // The outputs start with values no row expects, so a rejected name such as "h*c*0" must
        // actively reset them to two empty strings and 0.
        std::string host = "x", client = "y";
        unsigned port = 9;
        EXPECT_EQ(DemangleHostName(c.mangled, host, client, port), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(client, c.client);
        EXPECT_EQ(port, c.port);
        if (c.ok) {
            // Joining must omit trailing empty parts: "host1" comes back without a star, while
            // "host1**8400" keeps both.
            EXPECT_EQ(MangleHostName(host, client, port), c.mangled);
        }
    }
}

}  // namespace
