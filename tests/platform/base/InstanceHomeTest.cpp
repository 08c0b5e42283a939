#include "platform/base/InstanceHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(InstanceHome, SetValueWinsOverTheEnvironment) {
    setenv("UPD_HOME", "/tmp/env-home/", 1);
    platform::SetInstanceHome({});
    EXPECT_EQ(platform::InstanceHome(), "/tmp/env-home/");
    platform::SetInstanceHome("/tmp/set//home");
    EXPECT_EQ(platform::InstanceHome(), "/tmp/set/home");
    platform::SetInstanceHome({});
    unsetenv("UPD_HOME");
    EXPECT_TRUE(platform::InstanceHome().empty());
}

}  // namespace
