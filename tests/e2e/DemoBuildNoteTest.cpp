// What scripts/demo says before its build (scripts/lib/build-note.sh): on a tree with steps left,
// that it builds, how many steps and about how many minutes; on a tree built already, that nothing
// is compiled. A small CMake project of its own, configured for Ninja and built here, stands for
// the demo's Release build; the demo itself says so before it installs or builds anything.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

using namespace testsupport;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(DemoBuildNote, SaysItBuildsHowLongAndWhenNothingIsLeft) {
    TempDir dir;
    const std::string source = (dir.path() / "project").string();
    const std::string build = (dir.path() / "build").string();
    WriteFile(source + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(note C)\n"
              "add_executable(hello hello.c)\n");
    WriteFile(source + "/hello.c", "int main(void) { return 0; }\n");
    const auto configured = RunCommand({"cmake", "-S", source, "-B", build, "-G", "Ninja"});
    ASSERT_EQ(configured.exitCode, 0) << configured.output;

    const std::string note = std::string(". '") + SourceTreePath("scripts/lib/build-note.sh") +
                             "' && build_note '" + build + "' hello";
    const auto before = RunCommand({"bash", "-c", note});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    EXPECT_TRUE(Has(before.output,
                    "build: first the build of hello: 2 compile and link steps to "
                    "do in " +
                        build))
        << before.output;
    EXPECT_TRUE(Has(before.output, "minutes on the ")) << before.output;
    EXPECT_TRUE(Has(before.output, "A second run finds the programs built")) << before.output;

    const auto built = RunCommand({"ninja", "-C", build, "hello"});
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const auto after = RunCommand({"bash", "-c", note});
    ASSERT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(after.output, "build: the programs are built already; nothing to compile\n");
}

// A dry run that fails (here: a target the build does not know; the same for a build folder not
// configured) is not told as a build done: the note says it could not tell and the demo goes on.
TEST(DemoBuildNote, ADryRunThatFailsIsNotToldAsBuilt) {
    TempDir dir;
    const std::string source = (dir.path() / "project").string();
    const std::string build = (dir.path() / "build").string();
    WriteFile(source + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(note C)\n"
              "add_executable(hello hello.c)\n");
    WriteFile(source + "/hello.c", "int main(void) { return 0; }\n");
    const auto configured = RunCommand({"cmake", "-S", source, "-B", build, "-G", "Ninja"});
    ASSERT_EQ(configured.exitCode, 0) << configured.output;

    const std::string script = SourceTreePath("scripts/lib/build-note.sh");
    for (const std::string& folder : {build, (dir.path() / "absent").string()}) {
        const std::string note =
            ". '" + script + "' && build_note '" + folder + "' nosuchtarget && echo went-on";
        const auto said = RunCommand({"bash", "-c", note});
        ASSERT_EQ(said.exitCode, 0) << said.output;
        EXPECT_EQ(said.output,
                  "build: could not tell how much of nosuchtarget is left to build in " + folder +
                      " (ninja's dry run failed); building it now\nwent-on\n");
    }
}

// The demo says what it does first, before it installs packages, and gives the build's count
// before it builds.
TEST(DemoBuildNote, TheDemoSaysSoBeforeItsBuild) {
    const std::string demo = ReadFile(SourceTreePath("scripts/demo"));
    const auto said =
        demo.find("echo \"demo: installs the packages it needs that are missing, builds");
    const auto installs = demo.find("\nscripts/install-deps\n");
    const auto counted =
        demo.find("\nbuild_note build-release upd-host upd-peer upd-samplecache\n");
    const auto builds = demo.find("\ncmake --build build-release");
    ASSERT_NE(said, std::string::npos) << demo;
    ASSERT_NE(installs, std::string::npos);
    ASSERT_NE(counted, std::string::npos);
    ASSERT_NE(builds, std::string::npos);
    EXPECT_LT(said, installs);
    EXPECT_LT(installs, counted);
    EXPECT_LT(counted, builds);
}

}  // namespace
