// The generated client installation: one folder per package with its service pack and one file
// per installed update, whose install times lie a day apart from the base time, the same bytes
// for the same options; a second write over it replaces its files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tools/samplecache/ClientFolder.h"

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(ClientFolder, PackagesServicePackAndUpdatesADayApart) {
    testsupport::TempDir dir;
    samplecache::ClientFolderOptions options;
    options.packageIds = {702, 1002};
    options.servicePack = 24;
    options.updates = 3;
    options.installedAt = 1000;
    std::string error;
    ASSERT_TRUE(samplecache::WriteClientFolder((dir.path() / "a").string(), options, error))
        << error;
    const fs::path a = dir.path() / "a";
    EXPECT_TRUE(fs::is_directory(a / "PushInstall"));
    for (const char* package : {"702", "1002"}) {
        const fs::path folder = a / "Packages" / package;
        EXPECT_EQ(FirstLine(folder / "ServicePack"), "24");
        EXPECT_EQ(FirstLine(folder / "Updates" / "11.upd"), "installed 87400");
        EXPECT_EQ(FirstLine(folder / "Updates" / "13.upd"), "installed 260200");
        EXPECT_FALSE(fs::exists(folder / "Updates" / "14.upd"));
    }
    // The same options give the same bytes.
    ASSERT_TRUE(samplecache::WriteClientFolder((dir.path() / "b").string(), options, error));
    const auto diff =
        testsupport::RunCommand({"diff", "-r", a.string(), (dir.path() / "b").string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // Written again over itself, its files are replaced.
    options.servicePack = 30;
    ASSERT_TRUE(samplecache::WriteClientFolder(a.string(), options, error));
    EXPECT_EQ(FirstLine(a / "Packages" / "702" / "ServicePack"), "30");
}

}  // namespace
