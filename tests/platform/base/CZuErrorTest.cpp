/*
 * Checks that an error built from a code, a text and a location gives all three back, that success
 * carries code 0, and that the errno helpers keep the place passed to them.
 */
#include "platform/base/CZuError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/base/FXErrorUtil.h"

namespace {

TEST(CZuError, SuccessAndError) {
    EXPECT_TRUE(CZuError().IsSuccess());
    EXPECT_FALSE(CZuError::Success().IsError());
    EXPECT_EQ(CZuError::Success().GetErrorCode(), 0);
    const CZuError e(0x80000008L, "Invalid input param detected.", "x.cpp:1");
    EXPECT_TRUE(e.IsError());
    EXPECT_EQ(e.GetErrorCode(), 0x80000008L);
    EXPECT_EQ(e.GetErrorText(), "Invalid input param detected.");
    EXPECT_EQ(e.GetLocation(), "x.cpp:1");
}

TEST(FXErrorUtil, CarriesTheLocationOfTheCaller) {
    // The expected number is that of the next line, so the ErrorHResult call must stay directly
    // below this one.
    const int line = __LINE__ + 1;
    const CZuError e = FXErrorUtil::ErrorHResult(ENOENT, "missing", FX_LOCATION);
    EXPECT_EQ(e.GetErrorCode(), ENOENT);
    EXPECT_EQ(e.GetLocation(), std::string(__FILE__) + ":" + std::to_string(line));
    EXPECT_EQ(FXErrorUtil::ErrorHResult(1, "t", nullptr).GetLocation(), "");
    const CZuError sys = FXErrorUtil::ErrnoError(EACCES, "open /x", FX_LOCATION);
    EXPECT_EQ(sys.GetErrorCode(), EACCES);
    EXPECT_EQ(sys.GetErrorText(), "open /x: Permission denied");
}

}  // namespace
