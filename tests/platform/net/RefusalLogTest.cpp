// Refusals before authentication are logged whole only a few times per interval; the rest are
// counted into one line.
#include "platform/net/CQdsRefusalLog.h"

#include <gtest/gtest.h>

#include "platform/log/LogCapture.h"

namespace {

TEST(RefusalLog, FoldsRefusalsBeyondTheFirstFewIntoACount) {
    platform::log::LogCapture log;
    {
        platform::net::CQdsRefusalLog refusals(EvDebug(), 20, std::chrono::hours(1));
        int whole = 0;
        for (int i = 0; i < 5000; ++i)
            whole += refusals.Refused(i, "127.0.0.1:" + std::to_string(i), "garbage") ? 1 : 0;
        EXPECT_EQ(whole, 20);
        EXPECT_EQ(log.Count("Refused session"), 20u);
        EXPECT_EQ(log.Count("more sessions"), 0u);  // the count follows the interval
    }
    EXPECT_EQ(log.Count("Refused 4980 more sessions before authentication"), 1u);
    EXPECT_EQ(log.Lines().size(), 21u);
}

// After the interval the count is written with the next refusal, which starts a new interval.
TEST(RefusalLog, ANewIntervalLogsAgain) {
    platform::log::LogCapture log;
    platform::net::CQdsRefusalLog refusals(EvDebug(), 1, std::chrono::seconds(0));
    EXPECT_TRUE(refusals.Refused(1, "a", "x"));
    EXPECT_TRUE(refusals.Refused(2, "b", "y"));
    EXPECT_EQ(log.Count("Refused session"), 2u);
}

}  // namespace
