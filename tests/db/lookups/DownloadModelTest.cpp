// The process-wide choice of download model: decided once, one default (the old model) for every
// failure, and one answer for every caller and thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/log/LogCapture.h"
#include "src/db/lookups/DownloadModel.h"
#include "tests/platform/db/support/DbTestEnv.h"

namespace {

using upd::db::DecideDownloadModel;

// Drives the decision with a state, a mutex and a reader of the test's own, so that several
// outcomes can be tried in one process. The first call runs the reader and stores its answer in
// the state; later calls return the stored value without reading. A reader that fails or throws
// counts as the old model, and that is stored too. The last test asks for the process's own
// answer, which may have been decided earlier, and therefore checks only that it stays the same.
struct Switch {
    // -1 means not decided yet; a decision for the old model is stored as 0.
    std::atomic<int> state{-1};
    std::mutex mutex;
    // Counts the reader's calls; atomic because the reader may run on any of the test's threads.
    std::atomic<int> reads{0};
};

TEST(DownloadModelTest, AnUnreadableSwitchMeansTheOldModelForTheWholeProcess) {
    platform::log::LogCapture cap(10);
    Switch s;
    auto unreadable = [&](bool& useNew) {
        ++s.reads;
        useNew = true;  // whatever it says, a failed read is not believed
        // Any result other than 0 is a failed read.
        return 1000;
    };
    EXPECT_FALSE(DecideDownloadModel(s.state, s.mutex, unreadable));
    EXPECT_TRUE(cap.Contains("Cannot determine if new download is used, default to false"));
    EXPECT_TRUE(cap.Contains("Use New Download key is set to [false]"));
    // This reader would succeed and say true, so a false answer can only come from the stored
    // decision.
    auto readable = [&](bool& useNew) {
        ++s.reads;
        useNew = true;
        return 0;
    };
    EXPECT_FALSE(DecideDownloadModel(s.state, s.mutex, readable)) << "kept, not read again";
    EXPECT_EQ(s.reads.load(), 1);
}

TEST(DownloadModelTest, ASystemErrorAlsoMeansTheOldModelAndIsKept) {
    platform::log::LogCapture cap(10);
    for (bool systemError : {true, false}) {
        // A new switch for each exception type; with the first one's stored 0 the second reader
        // would never be called.
        Switch s;
        // The lambda has no return statement, so without the explicit int its type would be void
        // and not that of a reader.
        auto throwing = [&](bool&) -> int {
            ++s.reads;
            if (systemError)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_deadlock_would_occur));
            throw std::runtime_error("out of handles");
        };
        EXPECT_FALSE(DecideDownloadModel(s.state, s.mutex, throwing));
        EXPECT_EQ(s.state.load(), 0) << "the default is stored like any decision";
        auto saysNew = [&](bool& useNew) {
            ++s.reads;
            useNew = true;
            return 0;
        };
        EXPECT_FALSE(DecideDownloadModel(s.state, s.mutex, saysNew))
            << "a later caller sees the same answer";
        EXPECT_EQ(s.reads.load(), 1);
    }
    // One line per pass: the later call finds the decision stored and logs nothing of the kind.
    EXPECT_EQ(cap.Count("caught when trying to acquire the lock for new download mutex, "
                        "defaulting to false"),
              2u);
}

TEST(DownloadModelTest, EveryThreadSeesTheOneAnswerReadOnce) {
    // Both values are needed: with false alone, a wrongly used default would look like a correct
    // answer.
    for (bool useNew : {true, false}) {
        Switch s;
        auto read = [&](bool& v) {
            ++s.reads;
            // Gives other threads a chance to arrive while the first read is still under way, when
            // a second read would be most likely.
            std::this_thread::yield();
            v = useNew;
            return 0;
        };
        std::atomic<int> agreeing{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    if (DecideDownloadModel(s.state, s.mutex, read) == useNew)
                        ++agreeing;
                }
            });
        }
        // Joined before the switch, the reader and the counter leave scope, as the threads use
        // them by reference.
        for (auto& t : threads) t.join();
        EXPECT_EQ(agreeing.load(), 8 * 200);
        EXPECT_EQ(s.reads.load(), 1);
    }
}

class ProcessDownloadModelTest : public dbtest::DbEngineTest {};
UPD_DB_ENGINES(ProcessDownloadModelTest);

// The process's answer, whatever an earlier test of this process decided: stable when the
// parameter changes, and the same on every thread.
TEST_P(ProcessDownloadModelTest, TheProcessAnswerNeverChanges) {
    SeedFixture();  // "Use New Download" is 1
    // May stem from an earlier test or from the run on the other engine, so no fixed value is
    // expected.
    const bool first = upd::db::GetIsUsingNewDownload();
    // Writes the opposite of the answer, so reading the parameter again would change the result.
    Exec("UPDATE VtGlobalParam SET value = ? WHERE name = 'Use New Download'",
         {platform::db::DBValue::Text(first ? "0" : "1")});
    EXPECT_EQ(upd::db::GetIsUsingNewDownload(), first);
    std::atomic<int> agreeing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] { agreeing += upd::db::GetIsUsingNewDownload() == first; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(agreeing.load(), 4);
}

}  // namespace
