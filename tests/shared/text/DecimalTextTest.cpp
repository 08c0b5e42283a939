/*
 * Checks how numbers in decimal or with a 0x prefix are read from text. `ParseCacheNumber` must
 * use the whole text, tells whether it fits the target type and writes the result only then.
 * `LeadingCacheNumber` instead reads the number a text starts with and returns 0 when there is
 * none or it is too large.
 */
#include "src/shared/text/DecimalText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CacheNumbers, WholeTextReadings) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {" 42\r\n", true, 42},
        {"010", true, 10},  // a leading zero stays decimal
        {"0x10", true, 16},
        {"0X1f", true, 31},
        {"-0x10", true, -16},
        {"-9223372036854775808", true, INT64_MIN},
        {"0x7fffffffffffffff", true, INT64_MAX},
        {"0x8000000000000000", false, 0},
        {"9223372036854775808", false, 0},
        {"0x", false, 0},
        {"0xg", false, 0},
        {"0x-5", false, 0},
        {"+5", false, 0},
        {"12abc", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case has the value 77, so finding it afterwards proves that a refused text left the
        // output alone.
        int64_t value = 77;
        EXPECT_EQ(ParseCacheNumber(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 77);
    }
}

TEST(CacheNumbers, RangeOfTheNarrowTypes) {
    int32_t i = 0;
    EXPECT_TRUE(ParseCacheNumber("0x7fffffff", i));
    EXPECT_EQ(i, INT32_MAX);
    EXPECT_TRUE(ParseCacheNumber("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(ParseCacheNumber("2147483648", i));
    // This is -2147483649, one below INT32_MIN, so the sign counts in the range check of hex texts
    // as well.
    EXPECT_FALSE(ParseCacheNumber("-0x80000001", i));
    uint32_t u = 0;
    EXPECT_TRUE(ParseCacheNumber("0xffffffff", u));
    EXPECT_EQ(u, UINT32_MAX);
    EXPECT_FALSE(ParseCacheNumber("0x100000000", u));
    EXPECT_FALSE(ParseCacheNumber("-1", u));
    uint64_t w = 0;
    EXPECT_TRUE(ParseCacheNumber("0xffffffffffffffff", w));
    EXPECT_EQ(w, UINT64_MAX);
    EXPECT_FALSE(ParseCacheNumber("0x10000000000000000", w));
}

TEST(CacheNumbers, LeadingNumbers) {
    EXPECT_EQ(LeadingCacheNumber("12x"), 12);
    EXPECT_EQ(LeadingCacheNumber("010"), 10);
    // Reading stops at "g", after the one hex digit.
    EXPECT_EQ(LeadingCacheNumber("0x1g"), 1);
    EXPECT_EQ(LeadingCacheNumber("0x"), 0);  // the "0" before an unfit "x"
    EXPECT_EQ(LeadingCacheNumber("x1"), 0);
    EXPECT_EQ(LeadingCacheNumber(""), 0);
    // A number too large for 64 bits gives 0, not the nearest limit.
    EXPECT_EQ(LeadingCacheNumber("99999999999999999999"), 0);
}

}  // namespace
