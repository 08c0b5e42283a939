// The paths a remote cache reports are outside input: a repository-data path must name an
// archive directly in the Unix appliance folder, a patch file a file below it.
#include <gtest/gtest.h>

#include <string>

#include "src/layout/appliance/ApplianceNames.h"

namespace {

using upd::layout::appliance::IsAcceptedRepoDataPath;
using upd::layout::appliance::IsAcceptedUnixPatchPath;

TEST(ApplianceNames, RepoDataPaths) {
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"Unix/rhel8_repodata.tar", true},
        {"Unix/a.tar", true},
        {"Unix/.tar", false},
        {"Unix/../../etc/passwd.tar", false},
        {"Unix/sub/x.tar", false},
        {"Unix/..", false},
        {"/etc/x.tar", false},
        {"../Unix/x.tar", false},
        {"Windows/x.tar", false},
        {"Unix\\..\\x.tar", false},
        {"Unix/x.tar\n", false},
        {"Unix/x.tar; rm -rf /.tar", false},
        {"Unix/x.zip", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptedRepoDataPath(c.path), c.accepted) << c.path;
}

TEST(ApplianceNames, UnixPatchPaths) {
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"Unix/rhel8/kernel.rpm", true},
        {"Unix/kernel.rpm", true},
        {"Unix/", false},
        {"Unix/rhel8/../../../etc/passwd", false},
        {"Unix//x.rpm", false},
        {"Unix/./x.rpm", false},
        {"/Unix/x.rpm", false},
        {"Win/x.msi", false},
        {"Unix/a\\..\\b.rpm", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptedUnixPatchPath(c.path), c.accepted) << c.path;
}

}  // namespace
