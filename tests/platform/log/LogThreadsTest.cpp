// Many threads and processes appending to one log: every line arrives whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/EvDebug.h"
#include "platform/log/EvDebugFileInstance.h"
#include "platform/log/LogCapture.h"
#include "platform/log/ThLvlEvDebugFileInstance.h"
#include "tests/platform/log/LogTestHome.h"

namespace {

// Writes to logs from several threads and several forked processes at once, then reads the files
// back and checks them. WriteLines produces numbered lines of a fixed shape, and CountWholeLines
// matches each line against that shape and totals them per writer. Every writer must be joined or
// waited for before the file is read, or the counts fall short.
constexpr int kThreads = 8;
constexpr int kLines = 400;

// Writes kLines lines tagged with the writer's number and a long filler.
void WriteLines(EvDebug& log, int writer) {
    const std::string filler(300, 'x');
    for (int i = 0; i < kLines; ++i)
        log.DebugLvl("w", 0, 7L, "writer=%d line=%d %s", writer, i, filler.c_str());
}

// Checks every line of the file and counts lines per writer.
std::map<int, int> CountWholeLines(const std::filesystem::path& file) {
    // The match must cover the whole line, so a line cut short or mixed with another writer's text
    // fails on the filler length. The 7 and the w are arguments WriteLines passes.
    const std::regex shape(R"(\d+ \d+ \S+ \S+ 7 w writer=(\d+) line=\d+ x{300})");
    std::map<int, int> perWriter;
    for (const auto& line : logtest::ReadLines(file)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
        // A failed match leaves m empty, so a broken line is reported but not counted.
        if (!m.empty())
            ++perWriter[std::stoi(m[1])];
    }
    return perWriter;
}

TEST(LogThreads, ThreadsShareOneInstance) {
    logtest::TestHome home;
    EvDebugFileInstance inst;
    EvDebug log;
    ASSERT_EQ(log.initialize(&inst, EvDebug::getLogId("Shared"), 0, false, ""), 0);
    // Created before the threads start, so it sees all 8 * 400 = 3200 lines.
    platform::log::LogCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            EvDebug copy = log;  // workers log through copies of the walk's logger
            WriteLines(copy, t);
        });
    }
    for (auto& th : threads) th.join();
    const auto counts = CountWholeLines(home.Log("Shared"));
    ASSERT_EQ(counts.size(), static_cast<size_t>(kThreads));
    for (const auto& [writer, n] : counts) EXPECT_EQ(n, kLines) << writer;
    EXPECT_EQ(cap.Lines().size(), static_cast<size_t>(kThreads * kLines));
}

TEST(LogThreads, EachThreadHasItsOwnBinding) {
    logtest::TestHome home;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            EvDebugFileInstance inst;
            EvDebug opener;
            const std::string suffix = std::to_string(t);
            // A failed assertion returns from this lambda only, and the line count below then
            // fails for that thread.
            ASSERT_EQ(
                opener.initialize(&inst, EvDebug::getLogId("Thread"), 0, false, suffix.c_str()), 0);
            // Binds inst to this thread, which is how unbound, never initialized, still writes to
            // this thread's file.
            ThLvlEvDebugFileInstance bind(&inst);
            EvDebug unbound;
            for (int i = 0; i < 50; ++i) unbound.DebugLvl("w", 0, 7L, "from %d", t);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        const auto lines = logtest::ReadLines(home.Log("Thread_" + std::to_string(t)));
        EXPECT_EQ(lines.size(), 50u);
        for (const auto& line : lines)
            EXPECT_NE(line.find("from " + std::to_string(t)), std::string::npos);
    }
}

TEST(LogThreads, ProcessesAppendToTheSameFile) {
    logtest::TestHome home;
    std::vector<pid_t> children;
    for (int p = 0; p < 3; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit. Returning would run the rest of the test a second
        // time and destroy its copy of home while the parent still needs the directory.
        if (pid == 0) {
            EvDebugFileInstance inst;
            EvDebug log;
            if (log.initialize(&inst, EvDebug::getLogId("Multi"), 0, false, "") != 0)
                _exit(1);
            WriteLines(log, p);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto counts = CountWholeLines(home.Log("Multi"));
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [writer, n] : counts) EXPECT_EQ(n, kLines) << writer;
}

}  // namespace
