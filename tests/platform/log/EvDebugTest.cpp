#include "platform/log/EvDebug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogCapture.h"
#include "platform/log/LogIds.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "tests/platform/log/LogTestHome.h"

namespace {

using logtest::ReadLines;
using logtest::TestHome;

TEST(EvDebug, LineHasPidTidDateTimeJobFunctionText) {
    TestHome home;
    EvDebugFileInstance inst;
    EvDebug log;
    ASSERT_EQ(log.initialize(&inst, EvDebug::getLogId("AutoInstallServer"), 42, false, ""), 0);
    EXPECT_TRUE(log.IsInitialized());
    log.Debug("[Fn]", "value [%s] count %d\n", "abc", 7);
    log.DebugLvl("Other", 0, 99L, "job %s", "given");
    const auto lines = ReadLines(home.Log("AutoInstallServer"));
    ASSERT_EQ(lines.size(), 2u);
    const std::regex shape(
        R"((\d+) (\d+) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 42 \[Fn\] value \[abc\] count 7)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
    EXPECT_EQ(std::stol(m[1]), getpid());
    EXPECT_EQ(std::stol(m[2]), gettid());
    EXPECT_NE(lines[1].find(" 99 Other job given"), std::string::npos) << lines[1];
}

TEST(EvDebug, LevelThresholdTable) {
    TestHome home;
    struct Case {
        int threshold;
        std::string written;  // the levels 0, 1, 2, 8, 10 that appear
    };
    const Case cases[] = {{0, "0"}, {1, "01"}, {2, "012"}, {9, "0128"}, {10, "012810"}};
    for (const Case& c : cases) {
        platform::SetDebugLevel(c.threshold);
        EvDebugFileInstance inst;
        EvDebug log;
        const std::string suffix = "t" + std::to_string(c.threshold);
        ASSERT_EQ(log.initialize(&inst, platform::kUpdateServerLogId, 0, false, suffix.c_str()), 0);
        EXPECT_EQ(log.GetDebugLevel(), c.threshold);
        for (int level : {0, 1, 2, 8, 10}) log.DebugLvl("f", level, "L%d", level);
        std::string written;
        for (const auto& line : ReadLines(home.Log("UpdatePatches_" + suffix))) {
            written += line.substr(line.find(" L") + 2);
        }
        EXPECT_EQ(written, c.written) << "threshold " << c.threshold;
    }
}

TEST(EvDebug, LevelFromTheEnvironment) {
    TestHome home;
    setenv("UPD_LOG_LEVEL", "8", 1);
    EvDebugFileInstance inst;
    EvDebug log;
    ASSERT_EQ(log.initialize(&inst, 0x719C66E9, 0, false, ""), 0);
    EXPECT_EQ(log.GetDebugLevel(), 8);
    platform::SetDebugLevel(3);  // the in-process setting wins
    ASSERT_EQ(log.initialize(&inst, 0x719C66E9, 0, false, ""), 0);
    EXPECT_EQ(log.GetDebugLevel(), 3);
    unsetenv("UPD_LOG_LEVEL");
    EXPECT_EQ(inst.GetPath(), home.Log("UpdatePatchesUtil"));
}

TEST(EvDebug, InitializeFailsCleanly) {
    EvDebugFileInstance inst;
    EvDebug log;
    platform::SetInstanceHome({});
    unsetenv("UPD_HOME");
    EXPECT_EQ(log.initialize(&inst, 1, 0, false, ""), ENOENT);
    TestHome home;
    // "Log Files" is a file: the folder cannot be made.
    testsupport::WriteFile(home.path() / "Log Files", "x");
    EXPECT_NE(log.initialize(&inst, 1, 0, false, ""), 0);
    EXPECT_FALSE(log.IsInitialized());
    for (const char* suffix : {"../x", "a/b"}) {
        EXPECT_EQ(log.initialize(&inst, 1, 0, false, suffix), EINVAL) << suffix;
    }
    EXPECT_EQ(log.initialize(&inst, 1, 0, false, std::string(300, 'a').c_str()), EINVAL);
    EXPECT_EQ(log.initialize(&inst, EvDebug::getLogId(".."), 0, false, ""), EINVAL);
    EXPECT_FALSE(log.IsInitialized());
    platform::LogCapture cap;
    log.Debug("f", "still no crash");
    EXPECT_TRUE(cap.Contains("still no crash"));
}

TEST(EvDebug, UnboundLoggerUsesTheThreadInstanceElseTheDefaultLog) {
    TestHome home;
    EvDebug unbound;
    unbound.Debug("f", "to the default log");
    {
        EvDebugFileInstance inst;
        EvDebug owner;
        ASSERT_EQ(owner.initialize(&inst, EvDebug::getLogId("Request"), 5, false, ""), 0);
        EXPECT_FALSE(ThLvlEvDebugFileInstance::IsThreadInitialized());
        ThLvlEvDebugFileInstance bind(&inst);
        EXPECT_TRUE(ThLvlEvDebugFileInstance::IsThreadInitialized());
        unbound.Debug("f", "to the thread's log");
        {
            ThLvlEvDebugFileInstance none(nullptr);
            EXPECT_FALSE(ThLvlEvDebugFileInstance::IsThreadInitialized());
        }
        EXPECT_EQ(ThLvlEvDebugFileInstance::GetThreadInstance(), &inst);
    }
    EXPECT_EQ(ThLvlEvDebugFileInstance::GetThreadInstance(), nullptr);
    EXPECT_EQ(testsupport::ReadFile(home.Log("Request")).find("to the default log"),
              std::string::npos);
    EXPECT_NE(testsupport::ReadFile(home.Log("Request")).find("to the thread's log"),
              std::string::npos);
    const std::string def = testsupport::ReadFile(home.Log(program_invocation_short_name));
    EXPECT_NE(def.find("to the default log"), std::string::npos);
}

TEST(EvDebug, OwnInstanceAndCopiesShareTheLog) {
    TestHome home;
    EvDebug log;
    ASSERT_EQ(log.initialize(nullptr, EvDebug::getLogId("Own"), 3, false, "x"), 0);
    EvDebug copy = log;
    log = EvDebug();  // the copy keeps the instance alive
    copy.Debug("f", "from the copy");
    EXPECT_NE(testsupport::ReadFile(home.Log("Own_x")).find(" 3 f from the copy"),
              std::string::npos);
}

TEST(EvDebug, EventSinkEntryAndLineEnds) {
    TestHome home;
    platform::LogCapture cap;
    EvDebug log;
    struct Sink {
        static void Call(EvDebug& l, int level, const char* fn, long job, const char* jobFn,
                         const char* fmt, ...) __attribute__((format(printf, 6, 7))) {
            va_list args;
            va_start(args, fmt);
            l.handleMsgEventDebug_NEW(level, fn, 0, -1, job, jobFn, fmt, args);
            va_end(args);
        }
    };
    Sink::Call(log, 0, nullptr, 12, "JobFn", "a %d", 1);
    Sink::Call(log, 0, "Fn", 12, "JobFn", "two\nlines\r\n");
    Sink::Call(log, 0, nullptr, 0, nullptr, "%s", "bare");
    Sink::Call(log, 10, "Fn", 0, nullptr, "too detailed");
    const auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" 12 JobFn a 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" 12 Fn two lines"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].back(), 's');
    EXPECT_NE(lines[2].find(" 0 - bare"), std::string::npos) << lines[2];
}

TEST(EvDebug, CaptureCanRaiseTheLevel) {
    TestHome home;
    EvDebug log;
    {
        platform::LogCapture cap(10);
        EXPECT_EQ(log.GetDebugLevel(), 10);
        log.DebugLvl("f", 10, "trace %d", 1);
        EXPECT_EQ(cap.Count("trace 1"), 1u);
    }
    EXPECT_EQ(log.GetDebugLevel(), platform::kDefaultDebugLevel);
}

TEST(LogError, WritesFileAndLine) {
    TestHome home;
    platform::LogCapture cap;
    log_error("src/db/Family.h", 120, "SimAllVeltraneRel Constructor [0x%08x], caught an exception",
              0x1234);
    ASSERT_EQ(cap.Lines().size(), 1u);
    EXPECT_NE(cap.Lines()[0].find(
                  " 0 src/db/Family.h:120 SimAllVeltraneRel Constructor [0x00001234], caught"),
              std::string::npos);
}

TEST(EvDebug, LogIdsAreStableAndNamed) {
    EXPECT_EQ(EvDebug::getLogId("AutoInstallServer"), EvDebug::getLogId("AutoInstallServer"));
    EXPECT_NE(EvDebug::getLogId("A"), EvDebug::getLogId("B"));
    EXPECT_GE(EvDebug::getLogId(nullptr), 0);
    EXPECT_EQ(platform::LogNameForId(EvDebug::getLogId("Named")), "Named");
    EXPECT_EQ(platform::LogNameForId(0x2F0986AC), "UpdatePatches");
    EXPECT_EQ(platform::LogNameForId(0x0000ABCD), "Log_0000ABCD");
}

}  // namespace
