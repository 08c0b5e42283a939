// The machine's host name as upd-host init records it is the one the server reads: the writer
// and the reader of the machine key agree on its form and on the instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/base/InstanceHome.h"
#include "src/server/QDPatchesUpdateDBServer.h"
#include "tests/support/PreparedHome.h"
#include "tests/support/TempDir.h"

namespace {

TEST(PhysicalHostNameOfInitHome, MachineKeyWrittenByInitIsRead) {
    testsupport::TempDir dir;
    const testsupport::HomeRecipe recipe("physical-host-name");
    const auto home = dir / "home";
    const testsupport::CopiedHome copy = testsupport::CopyPreparedHome(UPD_HOST_BIN, recipe, home);
    ASSERT_EQ(copy.failure, "");
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);

    platform::base::SetInstanceHome(home);
    {
        CQDPatchesUpdateDBServer server;
        EXPECT_EQ(server.GetInstanceName(), "Instance001");
        EXPECT_TRUE(server.setHostName());
        EXPECT_EQ(server.GetLocalHostName(), host);
    }
    platform::base::SetInstanceHome({});
}

}  // namespace
