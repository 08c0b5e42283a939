// The tables are read by the suite's other libraries by name: the shared library must export them
// under these plain names.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Process.h"
#include "tests/support/TreePaths.h"

namespace {

TEST(ExportedTables, SharedLibraryExportsTheTablesByName) {
    const std::string library = std::string(UPD_BINARY_DIR) + "/src/libupdatepatches.so";
    const auto r = testsupport::RunCommand({"nm", "-D", "--defined-only", library});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name :
         {"OSTypesInfo", "sFolders900", "sPrefixes900", "ReleasesSupported", "UpdateTypesInfo"}) {
        EXPECT_NE(r.output.find(" B " + std::string(name) + "\n"), std::string::npos) << name;
    }
}

}  // namespace
