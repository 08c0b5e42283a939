// The error trail a program keeps to say why it failed: which error lines, where they went, and
// that lines no log file takes stay off standard error while it lives.
#include "platform/log/ErrorTrail.h"

#include <gtest/gtest.h>

#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebug.h"
#include "platform/log/LogError.h"
#include "tests/platform/log/LogTestHome.h"

namespace {

using platform::log::ErrorTrail;

TEST(ErrorTrail, KeepsTheLastErrorsWithTheirFile) {
    logtest::TestHome home;
    ErrorTrail trail;
    EvDebug log;
    log.DebugLvl("Step", 1, "a step, not an error");
    log.Debug("Open", "disk I/O error");
    EXPECT_EQ(trail.Errors().size(), 1u);
    EXPECT_EQ(trail.Errors()[0].function, "Open");
    EXPECT_EQ(trail.Errors()[0].text, "disk I/O error");
    for (int i = 0; i < 10; ++i) log.Debug("Loop", "failure %d", i);
    log_error("db/Query.cpp", 12, "the last one");
    const auto errors = trail.Errors();
    ASSERT_EQ(errors.size(), ErrorTrail::kKept);
    EXPECT_EQ(errors.front().function, "Loop");
    EXPECT_EQ(errors.front().text, "failure 3");
    EXPECT_EQ(errors[6].text, "failure 9");
    EXPECT_EQ(errors.back().function, "db/Query.cpp:12");
    EXPECT_EQ(errors.back().text, "the last one");
    const std::filesystem::path file = home.Log(program_invocation_short_name);
    EXPECT_EQ(errors.front().file, file);
    EXPECT_EQ(trail.LastFile(), file);
    EXPECT_EQ(trail.Unwritten(), 0u);
}

TEST(ErrorTrail, ParsesTheLinesTable) {
    const struct {
        const char* line;
        const char* function;
        const char* text;
    } cases[] = {
        {"1 2 2026-01-01 10:00:00.000 0 Fn the text\n", "Fn", "the text"},
        {"1 2 2026-01-01 10:00:00.000 7 - \n", "-", ""},
        {"1 2 2026-01-01 10:00:00.000 7 a.cpp:3 x  y", "a.cpp:3", "x  y"},
        {"short line", "", "short line"},
    };
    for (const auto& c : cases) {
        const ErrorTrail::Line parsed = ErrorTrail::Parse(c.line);
        EXPECT_EQ(parsed.function, c.function) << c.line;
        EXPECT_EQ(parsed.text, c.text) << c.line;
    }
}

TEST(ErrorTrail, LinesNoFileTakesStayOffStandardErrorWhileItLives) {
    logtest::TestHome home;
    // A home whose log folder is a file: every line reaches no file, for root too.
    testsupport::WriteFile(home.path() / "Log Files", "not a folder");
    EvDebug log;
    {
        ErrorTrail trail;
        testing::internal::CaptureStderr();
        log.Debug("Open", "cannot open the database");
        log.DebugLvl("Step", 1, "a step");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(trail.Errors().size(), 1u);
        EXPECT_TRUE(trail.Errors()[0].file.empty());
        EXPECT_EQ(trail.Unwritten(), 2u);
        EXPECT_TRUE(trail.LastFile().empty());
    }
    // Without a trail such a line still reaches standard error, as before.
    testing::internal::CaptureStderr();
    log.Debug("Open", "after the trail");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("after the trail"), std::string::npos);
}

}  // namespace
