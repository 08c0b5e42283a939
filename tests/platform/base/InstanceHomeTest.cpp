/*
 * A set value wins over the environment variable and has its doubled slash folded, an empty one
 * gives way to the variable, and with neither the home is empty.
 */
#include "platform/base/InstanceHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(InstanceHome, SetValueWinsOverTheEnvironment) {
    setenv("UPD_HOME", "/tmp/env-home/", 1);
    platform::base::SetInstanceHome({});
    EXPECT_EQ(platform::base::InstanceHome(), "/tmp/env-home/");
    platform::base::SetInstanceHome("/tmp/set//home");
    EXPECT_EQ(platform::base::InstanceHome(), "/tmp/set/home");
    platform::base::SetInstanceHome({});
    unsetenv("UPD_HOME");
    EXPECT_TRUE(platform::base::InstanceHome().empty());
}

}  // namespace
