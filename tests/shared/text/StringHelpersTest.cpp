#include "src/shared/text/StringHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

TEST(StringHelpers, CaseInsensitiveSearch) {
    EXPECT_EQ(StrIStr("ABCdef", "cD"), 2);
    EXPECT_EQ(StrIStr("ABCdef", "x"), -1);
    EXPECT_EQ(StrIStr("ABCdef", nullptr), -1);
    EXPECT_EQ(StrIStr(nullptr, "a"), -1);
    EXPECT_EQ(StrIStr("a\\BinaryPayload\\x.JAR", "\\binarypayload\\"), 1);
}

TEST(StringHelpers, PrefixAndSuffix) {
    struct Case {
        const char* text;
        const char* affix;
        bool ignoreCase;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {"a.ini", ".INI", true, false, true},
        {"a.ini", ".INI", false, false, false},
        {"a.ini", ".ini", false, false, true},
        {"Windows2019", "windows", true, true, false},
        {"Windows2019", "windows", false, false, false},
        {"ab", "abc", true, false, false},
        {"abc", "", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.affix);
        EXPECT_EQ(StartsWith(c.text, c.affix, c.ignoreCase), c.starts);
        EXPECT_EQ(EndsWith(c.text, c.affix, c.ignoreCase), c.ends);
    }
    EXPECT_FALSE(StartsWith("abc", nullptr, false));
    EXPECT_FALSE(EndsWith("abc", nullptr, true));
}

TEST(StringHelpers, TokensSplittingAndJoining) {
    std::vector<std::string> tokens{"stale"};
    GetTokens("a, b(c)\td", tokens);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c", "d"}));
    std::list<std::string> listed{"stale"};
    GetTokens("  x\n,y,,  ", listed);
    EXPECT_EQ(listed, (std::list<std::string>{"x", "y"}));

    std::vector<unsigned int> numbers{9};
    StringToVector("1,,2,", numbers, ",");
    EXPECT_EQ(numbers, (std::vector<unsigned int>{9, 1, 2}));
    std::vector<std::string> pieces;
    StringToVector(";a;;b c;", pieces, "; ");
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c"}));

    std::string work = "10;20;;x3";
    std::list<int> values{1};
    StringToList(work, values, ";");
    EXPECT_EQ(values, (std::list<int>{1, 10, 20, 0}));
    EXPECT_EQ(work, std::string("10\0"
                                "20\0\0x3",
                                9));  // delimiters overwritten

    EXPECT_EQ(ListToString({1, 2, 3}), "1,2,3,");
    EXPECT_EQ(ListToString({}), "");
    EXPECT_EQ(ListToString({4294967295u}), "-1,");

    EXPECT_TRUE(FindInListWithCommaAndSpace("12", "10, 12,13"));
    EXPECT_FALSE(FindInListWithCommaAndSpace("1", "10, 12,13"));
    EXPECT_FALSE(FindInListWithCommaAndSpace("", "10,,12"));
}

TEST(StringHelpers, ErrorTexts) {
    EXPECT_EQ(GetErrorCodeAsString(ENOENT), std::strerror(ENOENT));
    const std::string text = GetErrorCodeAsString(EACCES);
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back())));
}

TEST(StringHelpers, ShorteningAListText) {
    struct Case {
        const char* text;
        int max;
        const char* result;
    };
    const Case cases[] = {{"a,bb,ccc", 4, "a,bb,..."},
                          {"a,bb,ccc", 10, "a,bb,ccc"},
                          {"a,bb,ccc", 8, "a,bb,ccc"},
                          {"a,bb,ccc", 1, "a,..."},
                          {"abcdefgh", 4, "abcdefgh,..."},
                          {"a,b", -3, "a,..."},
                          {"", 0, ""}};
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_TRUE(TruncatePatchString(text, c.max));
        EXPECT_EQ(text, c.result) << c.text << " / " << c.max;
    }
    std::string text = "a.b.c";
    EraseCharFromString(text, '.');
    EXPECT_EQ(text, "abc");
}

TEST(StringHelpers, VersionTextComparisons) {
    struct Case {
        const char* a;
        const char* b;
        int sql;
    };
    const Case cases[] = {{"10.50", "10.5", 1}, {"11.0.1", "11.0", 0},    {"9.1", "10.0", -1},
                          {"11.0", "11.0", 0},  {"11.2.3", "11.2.4", -1}, {"12", "11.9", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareSQLVersion(c.a, c.b), c.sql) << c.a << " / " << c.b;

    EXPECT_EQ(CompareFirstLevelVersion("11", "9"), 2);
    EXPECT_LT(CompareFirstLevelVersion("11a", "11B"), 0);
    EXPECT_EQ(CompareFirstLevelVersion("11abc", "11ABC"), 0);
    EXPECT_LT(CompareFirstLevelVersion("99999999", "100000000"), 0);
    EXPECT_GT(CompareFirstLevelVersion("123456789012", "0"), 0);
    EXPECT_EQ(CompareFirstLevelVersion(nullptr, ""), 0);
}

}  // namespace
