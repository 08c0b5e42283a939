// Where the tests find the tree: the lookups of TreePaths.h, and the build's compile commands,
// none of which but the lookups' own may hold the clone's path in a definition (a path there makes
// the compiler cache miss for every other clone of the tree).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TreePaths.h"

namespace {

namespace fs = std::filesystem;

TEST(TreePaths, LookUpFilesOfBothTrees) {
    EXPECT_TRUE(fs::is_regular_file(testsupport::SourceTreePath("tests/support/TreePaths.h")));
    EXPECT_TRUE(fs::is_regular_file(testsupport::BuildTreePath("CMakeCache.txt")));
    EXPECT_EQ(fs::path(UPD_SOURCE_DIR) / "README.md",
              fs::path(testsupport::SourceTreePath("README.md")));
    // The same path twice is the same string, which lives as long as the process.
    EXPECT_EQ(testsupport::BuildTreePath("tests"), testsupport::BuildTreePath("tests"));
}

// Each -D of a compile command that names the source or build tree, with the command's source.
std::vector<std::string> DefinitionsWithTreePaths(const fs::path& commands) {
    std::ifstream in(commands);
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"command\":") == std::string::npos ||
            line.find("tests/support/TreePaths.cpp") != std::string::npos)
            continue;
        std::istringstream words(line);
        std::string word;
        std::string source;
        std::vector<std::string> definitions;
        while (words >> word) {
            if (word.rfind("-D", 0) == 0 && (word.find(UPD_SOURCE_DIR) != std::string::npos ||
                                             word.find(UPD_BINARY_DIR) != std::string::npos))
                definitions.push_back(word);
            source = word;  // the source comes last
        }
        for (const auto& definition : definitions) found.push_back(source + ": " + definition);
    }
    return found;
}

TEST(TreePaths, NoCompileCommandButTheLookupsHoldsTheTree) {
    const fs::path commands = testsupport::BuildTreePath("compile_commands.json");
    ASSERT_TRUE(fs::is_regular_file(commands));
    std::string listed;
    for (const auto& one : DefinitionsWithTreePaths(commands)) listed += one + "\n";
    EXPECT_EQ(listed, "");
}

}  // namespace
