// The error trail a program keeps to say why it failed: which error lines, where they went, and
// that lines no log file takes stay off standard error while it lives; and the cause it keeps,
// the error line of the first step that failed (FailureStep).
#include "platform/log/ErrorTrail.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/InstanceHome.h"
#include "platform/log/EvDebug.h"
#include "platform/log/FailureStep.h"
#include "platform/log/LogError.h"
#include "tests/platform/log/LogTestHome.h"

namespace {

using platform::log::BestEffortStep;
using platform::log::ErrorTrail;
using platform::log::FailureStep;

// The text of the trail's cause; "-" when it has none.
std::string CauseText(const ErrorTrail& trail) {
    const auto cause = trail.Cause();
    return cause ? cause->function + ": " + cause->text : "-";
}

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

// The cause is the first error line of the first step that failed, however deep it was logged:
// not the step's own account of it, not a step that did not fail, not the errors logged later by
// other steps that failed, nor a step that logged no error line at all.
TEST(ErrorTrail, TheCauseIsTheFirstErrorOfTheFirstStepThatFailed) {
    logtest::TestHome home;
    ErrorTrail trail;
    EvDebug log;
    {
        FailureStep fine;
        log.Debug("Probe", "a file that is not there, which the step does without");
    }
    {
        FailureStep quiet;
        log.DebugLvl("Step", 1, "a step, not an error");
        quiet.Failed();
    }
    EXPECT_EQ(CauseText(trail), "-");
    {
        FailureStep fetch;
        log.DebugLvl("Fetch", 2, "asking the source");
        {
            FailureStep transfer;
            log.Debug("Transfer", "Connection refused");
            EXPECT_TRUE(transfer.HasError());
        }
        log.Debug("Fetch", "Cannot fetch the file");
        fetch.Failed();
        fetch.Failed();
    }
    {
        FailureStep later;
        log.Debug("Clean", "Cannot remove a folder");
        later.Failed();
    }
    EXPECT_EQ(CauseText(trail), "Transfer: Connection refused");
    ASSERT_TRUE(trail.Cause());
    EXPECT_EQ(trail.Cause()->file, home.Log(program_invocation_short_name));
}

// A best-effort step's failures are logged but are no cause, nor the first error line of a step
// around it; another thread's steps are its own.
TEST(ErrorTrail, ABestEffortStepIsNoCause) {
    logtest::TestHome home;
    ErrorTrail trail;
    EvDebug log;
    {
        FailureStep run;
        {
            const BestEffortStep notice;
            FailureStep connect;
            log.Debug("Notice", "the service is not reachable");
            connect.Failed();
        }
        EXPECT_FALSE(run.HasError());
        std::thread other([&log] {
            FailureStep step;
            log.Debug("Worker", "No space left on device");
            step.Failed();
        });
        other.join();
        EXPECT_FALSE(run.HasError());
        log.Debug("Run", "the run failed");
        run.Failed();
    }
    EXPECT_EQ(CauseText(trail), "Worker: No space left on device");
    EXPECT_NE(testsupport::ReadFile(home.Log(program_invocation_short_name))
                  .find("the service is not reachable"),
              std::string::npos);
}

}  // namespace
