/*
 * Checks tick conversions of intervals, the zero time stamp, and the wall clock against the
 * system's date command.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/time/CTimeInterval.h"
#include "platform/base/time/CTimeStamp.h"
#include "platform/base/time/FXTime.h"
#include "tests/support/Process.h"

namespace {

TEST(CTimeInterval, HundredNanosecondUnits) {
    EXPECT_EQ(CTimeInterval::FromMilliseconds(120000).GetTicks(), 1200000000);
    // Conversion truncates toward zero: at 10000 ticks a millisecond, 19999 ticks give 1, and
    // -19999 give -1 rather than -2.
    EXPECT_EQ(CTimeInterval(19999).AsMilliseconds(), 1);
    EXPECT_EQ(CTimeInterval(-19999).AsMilliseconds(), -1);
    EXPECT_EQ(CTimeInterval::FromSeconds(3).AsMilliseconds(), 3000);
    EXPECT_EQ(CTimeStamp().GetValue(), 0);
    EXPECT_TRUE(CTimeStamp().IsZero());
}

TEST(FXTime, AgreesWithTheDateCommand) {
    // Readings on both sides bracket the command, so a second ending meanwhile does no harm.
    const int64_t before = FXTime::GetUnixTime();
    const auto r = testsupport::RunShell("date +%s");
    const int64_t after = FXTime::GetUnixTime();
    ASSERT_EQ(r.exitCode, 0);
    const int64_t date = std::stoll(r.output);
    EXPECT_LE(before, date);
    EXPECT_LE(date, after);
    const int64_t stamp = CTimeStamp::Now().AsUnixTime();
    EXPECT_GE(stamp, date);
}

}  // namespace
