/*
 * Checks numbered formatting, searching, lower-casing, appending and comparing on fixed inputs,
 * null text and positions out of range among them.
 */
#include "platform/base/CZuString.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CZuString, FormatReplacesNumberedPlaceholders) {
    EXPECT_EQ(CZuString::Format("{1}/P{2}_J{3}.lock", "/locks", 4242, int64_t{-7}).str(),
              "/locks/P4242_J-7.lock");
    // Fifteen digits do not fit in 32 bits, so an argument narrowed to int would show here.
    EXPECT_EQ(CZuString::Format("{1}", 123456789012345LL).str(), "123456789012345");
    EXPECT_EQ(CZuString::Format("{1}.0.0B{2}", 11, 80).str(), "11.0.0B80");
    EXPECT_EQ(CZuString::Format("{2}{1}{2}", "a", std::string("b")).str(), "bab");
    EXPECT_EQ(CZuString::Format("{1}_lock", CZuString("17")).str(), "17_lock");
}

TEST(CZuString, FormatKeepsWhatItCannotFill) {
    const char* nullText = nullptr;
    EXPECT_EQ(CZuString::Format("[{1}]", nullText).str(), "[]");
    EXPECT_EQ(CZuString::Format("{1} {2} {0} {x} {", "a").str(), "a {2} {0} {x} {");
    // Twenty nines overflow a 64-bit number; the placeholder has to stay as text, not wrap round
    // to some valid index.
    EXPECT_EQ(CZuString::Format("{99999999999999999999}", "a").str(), "{99999999999999999999}");
    EXPECT_EQ(CZuString::Format("").str(), "");
}

TEST(CZuString, FindTable) {
    struct Case {
        const char* text;
        const char* sub;
        long pos;
        long expected;
    };
    // A search from 2 passes over the match at 1 and gives 4. Empty text is found even at 6, the
    // length, while 7 is past the end.
    const Case cases[] = {
        {"abcabc", "bc", 0, 1},     {"abcabc", "bc", 2, 4}, {"abcabc", "x", 0, -1},
        {"abcabc", "", 6, 6},       {"abcabc", "a", 7, -1}, {"abcabc", "a", -1, -1},
        {"abcabc", nullptr, 0, -1}, {"", "a", 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CZuString(c.text).Find(c.sub, c.pos), c.expected)
            << c.text << " / " << (c.sub ? c.sub : "null") << " @" << c.pos;
    }
}

TEST(CZuString, ToLowerAppendAndCompare) {
    CZuString s("WinX64_SP");
    EXPECT_EQ(s.ToLower().str(), "winx64_sp");
    const char* nullText = nullptr;
    s += nullText;
    s += "/a";
    s += CZuString(std::string("b\0c", 3));
    // 9 characters, nothing for the null, 2 for "/a" and 3 for the piece with a zero byte inside
    // make 14.
    EXPECT_EQ(s.Length(), 14u);
    EXPECT_EQ(CZuString(nullText).Length(), 0u);
    EXPECT_TRUE(CZuString("a") < CZuString("b"));
    EXPECT_TRUE(CZuString("a") == "a");
    EXPECT_FALSE(CZuString("a") != CZuString("a"));
}

}  // namespace
