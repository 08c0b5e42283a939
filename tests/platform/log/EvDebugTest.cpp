/*
 * Drives the logger through real log files in a temporary home and, where only the text matters,
 * through a LogCapture. A logger writes to the instance it was initialized with, else to the one
 * bound to the calling thread, else to a default log named after the program. The tests cover that
 * choice, the line format, the level threshold, the making of the log folder, rotation and the
 * escaping of text. Levels, the level source, rotation limits and the home are settings shared by
 * the whole process, so tests that change them affect whatever logs afterwards.
 */
#include "platform/log/EvDebug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>

#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogCapture.h"
#include "platform/log/LogIds.h"
#include "platform/log/LogLevel.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "tests/platform/log/LogTestHome.h"

namespace {

using logtest::ReadLines;
using logtest::TestHome;

TEST(EvDebug, LineHasPidTidDateTimeJobFunctionText) {
    TestHome home;
    EvDebugFileInstance inst;
    EvDebug log;
    // The job number given here, 42, goes into each line that does not bring its own.
    ASSERT_EQ(log.initialize(&inst, EvDebug::getLogId("AutoInstallServer"), 42, false, ""), 0);
    EXPECT_TRUE(log.IsInitialized());
    // The message ends with a newline of its own, which must not produce an empty line: two calls
    // give exactly two lines.
    log.Debug("[Fn]", "value [%s] count %d\n", "abc", 7);
    // A long placed before the format replaces the logger's job number for this line only, so 99
    // appears instead of 42.
    log.DebugLvl("Other", 0, 99L, "job %s", "given");
    const auto lines = ReadLines(home.Log("AutoInstallServer"));
    ASSERT_EQ(lines.size(), 2u);
    // The fields are process id, thread id, date, time with milliseconds, job, function and text,
    // separated by single spaces.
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
    // A line is written when its level is not above the threshold. The expected string joins the
    // levels that appear, so "012810" reads as 0, 1, 2, 8 and 10, and threshold 9 lets 8 through
    // but not 10.
    const Case cases[] = {{0, "0"}, {1, "01"}, {2, "012"}, {9, "0128"}, {10, "012810"}};
    for (const Case& c : cases) {
        platform::log::SetDebugLevel(c.threshold);
        EvDebugFileInstance inst;
        EvDebug log;
        // The suffix gives each threshold a log of its own, such as UpdatePatches_t9, so lines
        // from an earlier round are not counted again.
        const std::string suffix = "t" + std::to_string(c.threshold);
        ASSERT_EQ(
            log.initialize(&inst, platform::log::kUpdateServerLogId, 0, false, suffix.c_str()), 0);
        EXPECT_EQ(log.GetDebugLevel(), c.threshold);
        for (int level : {0, 1, 2, 8, 10}) log.DebugLvl("f", level, "L%d", level);
        std::string written;
        for (const auto& line : ReadLines(home.Log("UpdatePatches_" + suffix))) {
            // Keeps what follows the " L" of the message: a line ending in "f L8" adds "8".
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
    platform::log::SetDebugLevel(3);  // the in-process setting wins
    // The same instance and logger are initialized a second time, and the level is worked out
    // anew: 3 from the process although the environment still says 8.
    ASSERT_EQ(log.initialize(&inst, 0x719C66E9, 0, false, ""), 0);
    EXPECT_EQ(log.GetDebugLevel(), 3);
    unsetenv("UPD_LOG_LEVEL");
    // An empty suffix adds nothing to the name, not even the underscore.
    EXPECT_EQ(inst.GetPath(), home.Log("UpdatePatchesUtil"));
}

TEST(EvDebug, InitializeFailsCleanly) {
    EvDebugFileInstance inst;
    EvDebug log;
    // With no home set in the process and none in the environment there is no place for a log,
    // hence ENOENT.
    platform::base::SetInstanceHome({});
    unsetenv("UPD_HOME");
    EXPECT_EQ(log.initialize(&inst, 1, 0, false, ""), ENOENT);
    TestHome home;
    // "Log Files" is a file: the folder cannot be made.
    testsupport::WriteFile(home.path() / "Log Files", "x");
    EXPECT_NE(log.initialize(&inst, 1, 0, false, ""), 0);
    EXPECT_FALSE(log.IsInitialized());
    // The suffix becomes part of the file name, so one with a slash would lead out of the log
    // folder or into a subfolder.
    for (const char* suffix : {"../x", "a/b"}) {
        EXPECT_EQ(log.initialize(&inst, 1, 0, false, suffix), EINVAL) << suffix;
    }
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
    EXPECT_EQ(log.initialize(&inst, 1, 0, false, std::string(300, 'a').c_str()), EINVAL);
    // The log name is checked like the suffix.
    EXPECT_EQ(log.initialize(&inst, EvDebug::getLogId(".."), 0, false, ""), EINVAL);
    EXPECT_FALSE(log.IsInitialized());
    platform::log::LogCapture cap;
    // A logger whose initialization failed can still be used, and its lines still reach a capture.
    log.Debug("f", "still no crash");
    EXPECT_TRUE(cap.Contains("still no crash"));
}

// A log is opened for every call; its folder is made (owner and group only) when it is not there,
// also when it went away while the process runs, and one that is there is left as it is.
TEST(EvDebug, LogFolderIsMadeWhenMissingAndLeftAloneWhenThere) {
    struct Case {
        const char* what;
        bool folderThere;
        std::filesystem::perms before;  // of a folder that is there
        std::filesystem::perms after;
    };
    using P = std::filesystem::perms;
    // A folder made by the logger gets 0750. One that exists with 0700 must keep that and not be
    // widened to the group.
    const Case cases[] = {
        {"missing", false, P::none, P::owner_all | P::group_read | P::group_exec},
        {"there, the owner's alone", true, P::owner_all, P::owner_all},
    };
    for (const Case& c : cases) {
        TestHome home;
        const auto folder = home.path() / "Log Files";
        for (int call = 0; call < 2; ++call) {
            // The second call finds the folder gone again (or still there, as it was left).
            std::filesystem::remove_all(folder);
            if (c.folderThere) {
                std::filesystem::create_directory(folder);
                // The mode is set explicitly because create_directory is subject to the umask.
                std::filesystem::permissions(folder, c.before);
            }
            EvDebugFileInstance inst;
            EvDebug log;
            ASSERT_EQ(log.initialize(&inst, EvDebug::getLogId("Request"), 0, false, ""), 0)
                << c.what;
            log.Debug("f", "call %d", call);
            EXPECT_EQ(std::filesystem::status(folder).permissions(), c.after) << c.what;
            const auto lines = ReadLines(inst.GetPath());
            // The folder was emptied before this call, so a single line shows that the file was
            // made afresh and not appended to.
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_NE(lines[0].find("call " + std::to_string(call)), std::string::npos);
        }
    }
}

TEST(EvDebug, UnboundLoggerUsesTheThreadInstanceElseTheDefaultLog) {
    TestHome home;
    EvDebug unbound;
    unbound.Debug("f", "to the default log");
    {
        EvDebugFileInstance inst;
        EvDebug owner;
        ASSERT_EQ(owner.initialize(&inst, EvDebug::getLogId("Request"), 5, false, ""), 0);
        // Initializing an instance does not bind it to the thread; only the
        // ThLvlEvDebugFileInstance object below does.
        EXPECT_FALSE(ThLvlEvDebugFileInstance::IsThreadInitialized());
        ThLvlEvDebugFileInstance bind(&inst);
        EXPECT_TRUE(ThLvlEvDebugFileInstance::IsThreadInitialized());
        unbound.Debug("f", "to the thread's log");
        {
            // Binding null hides the outer instance for this scope. When the object goes away the
            // previous binding returns, so bindings nest and have to end in reverse order.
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
    // The line logged before any binding existed has to be here; the checks above show that it did
    // not go to the Request log.
    const std::string def = testsupport::ReadFile(home.Log(program_invocation_short_name));
    EXPECT_NE(def.find("to the default log"), std::string::npos);
}

TEST(EvDebug, OwnInstanceAndCopiesShareTheLog) {
    TestHome home;
    EvDebug log;
    // With no instance passed in, the logger creates its own and shares its ownership with copies.
    // The name "Own" and the suffix "x" give the log Own_x.
    ASSERT_EQ(log.initialize(nullptr, EvDebug::getLogId("Own"), 3, false, "x"), 0);
    EvDebug copy = log;
    log = EvDebug();  // the copy keeps the instance alive
    copy.Debug("f", "from the copy");
    EXPECT_NE(testsupport::ReadFile(home.Log("Own_x")).find(" 3 f from the copy"),
              std::string::npos);
}

TEST(EvDebug, EventSinkEntryAndLineEnds) {
    TestHome home;
    platform::log::LogCapture cap;
    EvDebug log;
    // The entry under test takes a va_list, which only a variadic function can build. The format
    // attribute lets the compiler check the arguments; it counts from 1, and a static member has
    // no hidden object argument, so the format is the sixth.
    struct Sink {
        static void Call(EvDebug& l, int level, const char* fn, long job, const char* jobFn,
                         const char* fmt, ...) __attribute__((format(printf, 6, 7))) {
            va_list args;
            va_start(args, fmt);
            l.handleMsgEventDebug_NEW(level, fn, 0, -1, job, jobFn, fmt, args);
            va_end(args);
        }
    };
    // Without a function name the job's function stands in for it.
    Sink::Call(log, 0, nullptr, 12, "JobFn", "a %d", 1);
    // The function name wins over the job's. The newline inside the text becomes a space and the
    // line end at its tail is dropped, so the line ends with the 's' of "lines".
    Sink::Call(log, 0, "Fn", 12, "JobFn", "two\nlines\r\n");
    // With neither name given, "-" fills the field, so the number of columns stays the same for
    // whoever parses the line.
    Sink::Call(log, 0, nullptr, 0, nullptr, "%s", "bare");
    // Level 10 lies above the threshold in force, which is why three lines are expected from four
    // calls.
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
        // The capture raises the level for its own lifetime, and the check after the scope shows
        // the default in force again.
        platform::log::LogCapture cap(10);
        EXPECT_EQ(log.GetDebugLevel(), 10);
        log.DebugLvl("f", 10, "trace %d", 1);
        EXPECT_EQ(cap.Count("trace 1"), 1u);
    }
    EXPECT_EQ(log.GetDebugLevel(), platform::log::kDefaultDebugLevel);
}

TEST(LogError, WritesFileAndLine) {
    TestHome home;
    platform::log::LogCapture cap;
    // File and line take the place of the function name, as in "src/db/Family.h:120", and the job
    // is 0. The format pads 0x1234 to eight digits.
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
    // An id made from a name can be turned back into that name. An id nobody registered becomes
    // "Log_" with eight hex digits, so it still yields a usable file name.
    EXPECT_EQ(platform::log::LogNameForId(EvDebug::getLogId("Named")), "Named");
    EXPECT_EQ(platform::log::LogNameForId(0x2F0986AC), "UpdatePatches");
    EXPECT_EQ(platform::log::LogNameForId(0x0000ABCD), "Log_0000ABCD");
}

// The level source is asked while a log is opened, and it may log (a setting it cannot read):
// such a line must neither wait for the lock of the log being opened nor open it again.
TEST(EvDebug, ALevelSourceThatLogsDoesNotReenterTheLog) {
    TestHome home;
    // The source logs on each request and then gives no level, so each log opened below runs
    // through the nested call.
    platform::log::SetDebugLevelSource([](const std::string& name) -> std::optional<int> {
        EvDebug inner;
        inner.Debug("LevelSource", "asked for the level of [%s]", name.c_str());
        return std::nullopt;
    });
    // The work runs on another thread so that this one can notice a deadlock by timeout.
    auto done = std::async(std::launch::async, [] {
        EvDebug unbound;
        // The first line of an unbound logger opens the default log, which asks the source, which
        // in turn logs to that same default log.
        unbound.Debug("Test", "to the default log");
        EvDebugFileInstance inst;
        EvDebug named;
        const int rc = named.initialize(&inst, EvDebug::getLogId("Reentry"), 0, false, "");
        ThLvlEvDebugFileInstance bound(&inst);
        EvDebugFileInstance again;  // opened while the thread writes to `inst`
        EvDebug second;
        second.initialize(&again, EvDebug::getLogId("Reentry2"), 0, false, "");
        named.Debug("Test", "to the named log");
        return rc;
    });
    // Leaving the test normally would not help here: the destructor of a future from std::async
    // waits for its thread.
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "logging deadlocked";
        std::_Exit(1);  // the thread cannot be freed; end at once instead of hanging
    }
    EXPECT_EQ(done.get(), 0);
    // The source is process-wide and would otherwise be asked, and log, in later tests as well.
    platform::log::SetDebugLevelSource({});
    const std::string defaultLog = testsupport::ReadFile(home.Log(program_invocation_short_name));
    EXPECT_NE(defaultLog.find("to the default log"), std::string::npos) << defaultLog;
    EXPECT_NE(defaultLog.find("asked for the level of [Reentry]"), std::string::npos) << defaultLog;
    const std::string named = testsupport::ReadFile(home.Log("Reentry"));
    EXPECT_NE(named.find("to the named log"), std::string::npos) << named;
}

}  // namespace

namespace {

// A log that passes its size is rotated; only `keep` rotated files stay, and no line is lost or
// cut at a rotation.
TEST(EvDebug, LogsRotateBySizeAndKeepAFew) {
    TestHome home;
    // The limits are 4096 bytes for a log and 2 rotated files beside the current one.
    platform::log::SetLogRotation(platform::log::LogRotation{4096, 2});
    {
        EvDebugFileInstance inst;
        EvDebug log;
        ASSERT_EQ(log.initialize(&inst, EvDebug::getLogId("Rotating"), 0, false, ""), 0);
        // The message text alone is 70 characters, so 400 lines exceed 28000 bytes. That forces
        // more rotations than there are files kept, and the oldest lines have to be dropped.
        for (int i = 0; i < 400; ++i)
            log.Debug("Fn", "line %04d %s", i, std::string(60, 'x').c_str());
    }
    platform::log::SetLogRotation(std::nullopt);
    const auto base = home.Log("Rotating");
    ASSERT_TRUE(std::filesystem::exists(base));
    EXPECT_TRUE(std::filesystem::exists(base.string() + ".1"));
    EXPECT_TRUE(std::filesystem::exists(base.string() + ".2"));
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".3"));
    int last = -1;
    // The highest number is the oldest file, so this order reads the lines as they were written.
    for (const char* suffix : {".2", ".1", ""}) {
        const std::filesystem::path file = base.string() + suffix;
        // A log may run past its limit before it is rotated. The bound allows an eighth more plus
        // 200 bytes for a line: 4096 + 512 + 200 = 4808.
        EXPECT_LT(std::filesystem::file_size(file), 4096u + 4096u / 8 + 200) << file;
        for (const auto& line : ReadLines(file)) {
            const auto at = line.find(" Fn line ");
            ASSERT_NE(at, std::string::npos) << line;
            // The marker " Fn line " is 9 characters long and is followed by the four-digit
            // counter.
            const int n = std::stoi(line.substr(at + 9, 4));
            // The first line found can have any number, since those before it went with the
            // dropped files. From there on each must follow its predecessor.
            if (last >= 0) {
                EXPECT_EQ(n, last + 1) << file;  // consecutive across the files kept
            }
            last = n;
        }
    }
    EXPECT_EQ(last, 399);
}

// Peers' texts reach the log: control characters are shown, never written raw.
TEST(EvDebug, ControlCharactersAreEscaped) {
    TestHome home;
    platform::log::LogCapture cap;
    EvDebug log;
    // The newline becomes a space, so the text cannot start a line of its own, and a tab stays.
    // Escape and bell are shown as \x1b and \x07. The bytes c2 9b are the UTF-8 form of the
    // control character U+009B and are escaped too, while c3 a9, an ordinary accented letter,
    // passes unchanged. The function name is treated in the same way as the text.
    log.Debug("Fn\x1b", "name [%s]",
              "evil\nforged 0 0 line\x1b[2J\x07\xc2\x9b tab\tkept caf\xc3\xa9");
    ASSERT_EQ(cap.Lines().size(), 1u);
    const std::string line = cap.Lines()[0];
    EXPECT_NE(line.find("Fn\\x1b name [evil forged 0 0 line\\x1b[2J\\x07\\xc2\\x9b tab\tkept "
                        "caf\xc3\xa9]"),
              std::string::npos)
        << line;
}

}  // namespace
