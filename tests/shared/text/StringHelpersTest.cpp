/*
 * Checks the text helpers: searching without case, prefixes and suffixes, splitting and joining,
 * error texts, shortening and version comparison. Most tests run a table of inputs with expected
 * results, and the search is also compared with a simple reference implementation. The splitting
 * helpers differ in whether they replace or extend the target and whether they alter their input,
 * which the tests show by starting from filled containers.
 */
#include "src/shared/text/StringHelpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

TEST(StringHelpers, CaseInsensitiveSearch) {
    struct Case {
        const char* text;
        const char* part;
        int at;
    };
    const Case cases[] = {
        {"ABCdef", "cD", 2},
        {"ABCdef", "x", -1},
        {"ABCdef", nullptr, -1},
        {nullptr, "a", -1},
        {nullptr, nullptr, -1},
        {"a\\BinaryPayload\\x.JAR", "\\binarypayload\\", 1},
        // An empty part is found at the start, of an empty text too.
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        // A part longer than the text, also when the text is its beginning.
        {"ab", "abc", -1},
        {"AB", "abc", -1},
        // Mixed case on both sides; the first of several occurrences.
        {"xXyYxXyY", "XyY", 1},
        {"MiXeD", "mIxEd", 0},
        // A match that ends at the text's end, and one cut short by it.
        {"update.INI", ".ini", 6},
        {"update.IN", ".ini", -1},
        {"aaab", "aab", 1},
        // Bytes above 127 compare as they are: only ASCII letters meet their other case.
        {"caf\xc3\xa9-X", "\xc3\xa9-x", 3},
        {"caf\xc3\xa9", "\xc3\x89", -1},
        {"\xff\xfe"
         "A",
         "\xfe"
         "a",
         1},
    };
    for (const Case& c : cases) {
        // Null pointers are replaced here because building a `std::string` from one is undefined.
        SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "(null)") + " / " +
                     (c.part != nullptr ? c.part : "(null)"));
        EXPECT_EQ(StrIStr(c.text, c.part), c.at);
    }
}

// The search in place answers as lowering copies of both texts and searching those does, for
// every pair of short texts over letters of both cases and bytes above 127.
TEST(StringHelpers, CaseInsensitiveSearchAgreesWithLoweredCopies) {
    // Two letters that differ only in case, a third one and two bytes above 127. Lengths 0 to 4
    // give 1 + 5 + 25 + 125 + 625 = 781 texts.
    const std::string alphabet = "aAb\xc3\xe9";
    std::vector<std::string> texts{""};
    for (size_t length = 1; length <= 4; ++length) {
        // The size is taken before the loop because the loop appends to the same vector. Only
        // texts of length - 1 are extended, so no text is produced twice.
        const size_t before = texts.size();
        for (size_t i = 0; i < before; ++i)
            if (texts[i].size() == length - 1)
                for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    auto lowered = [](std::string s) {
        // `tolower` is undefined for negative values other than EOF, which bytes above 127 are
        // where char is signed, hence the cast to unsigned first.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const std::string& text : texts) {
        for (const std::string& part : texts) {
            // Parts of up to 3 characters leave 156 parts for the 781 texts, and still include
            // parts longer than the text.
            if (part.size() > 3)
                continue;
            const size_t at = lowered(text).find(lowered(part));
            const int expected = at == std::string::npos ? -1 : static_cast<int>(at);
            // An ASSERT ends the test at the first mismatch, where an EXPECT could report
            // thousands of pairs.
            ASSERT_EQ(StrIStr(text.c_str(), part.c_str()), expected) << text << " / " << part;
        }
    }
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
    // A null affix never matches here, while the empty affix in the table matches at both ends.
    EXPECT_FALSE(StartsWith("abc", nullptr, false));
    EXPECT_FALSE(EndsWith("abc", nullptr, true));
}

TEST(StringHelpers, TokensSplittingAndJoining) {
    // The old entry must be gone afterwards: `GetTokens` replaces the content. Brackets, tabs and
    // line breaks separate tokens just as commas and spaces do.
    std::vector<std::string> tokens{"stale"};
    GetTokens("a, b(c)\td", tokens);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c", "d"}));
    std::list<std::string> listed{"stale"};
    GetTokens("  x\n,y,,  ", listed);
    EXPECT_EQ(listed, (std::list<std::string>{"x", "y"}));

    // Here the 9 stays in front: `StringToVector` appends. Empty pieces between delimiters are
    // left out, and several delimiter characters may be given at once.
    std::vector<unsigned int> numbers{9};
    StringToVector("1,,2,", numbers, ",");
    EXPECT_EQ(numbers, (std::vector<unsigned int>{9, 1, 2}));
    std::vector<std::string> pieces;
    StringToVector(";a;;b c;", pieces, "; ");
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c"}));

    // The text is split in place, so it has to be a modifiable string that the caller can spare.
    // The values are appended after the 1, the empty piece is skipped and "x3", which does not
    // start with a digit, becomes 0.
    std::string work = "10;20;;x3";
    std::list<int> values{1};
    StringToList(work, values, ";");
    EXPECT_EQ(values, (std::list<int>{1, 10, 20, 0}));
    // The length 9 is given because the text holds zero bytes, at which the constructor would
    // otherwise stop. The literal is split since "\020" would be read as one octal escape.
    EXPECT_EQ(work, std::string("10\0"
                                "20\0\0x3",
                                9));  // delimiters overwritten

    EXPECT_EQ(ListToString({1, 2, 3}), "1,2,3,");
    EXPECT_EQ(ListToString({}), "");
    // Elements are written as signed numbers, so the largest unsigned value comes out as -1.
    EXPECT_EQ(ListToString({4294967295u}), "-1,");

    EXPECT_TRUE(FindInListWithCommaAndSpace("12", "10, 12,13"));
    EXPECT_FALSE(FindInListWithCommaAndSpace("1", "10, 12,13"));
    // An empty word is not found even though the list has an empty item between its commas.
    EXPECT_FALSE(FindInListWithCommaAndSpace("", "10,,12"));
}

TEST(StringHelpers, ErrorTexts) {
    EXPECT_EQ(GetErrorCodeAsString(ENOENT), std::strerror(ENOENT));
    const std::string text = GetErrorCodeAsString(EACCES);
    ASSERT_FALSE(text.empty());
    // The text must not end in white space or a line break, so it can be put inside a longer
    // message.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.back())));
}

TEST(StringHelpers, ShorteningAListText) {
    struct Case {
        const char* text;
        int max;
        const char* result;
    };
    // The cut falls on a comma, so no item is split. With 4, the comma at index 4 ends "a,bb" and
    // ",..." follows. The limit is not a strict maximum: "abcdefgh" has no comma and grows to 12
    // characters.
    const Case cases[] = {{"a,bb,ccc", 4, "a,bb,..."},
                          {"a,bb,ccc", 10, "a,bb,ccc"},
                          {"a,bb,ccc", 8, "a,bb,ccc"},
                          {"a,bb,ccc", 1, "a,..."},
                          {"abcdefgh", 4, "abcdefgh,..."},
                          {"a,b", -3, "a,..."},
                          {"", 0, ""}};
    for (const Case& c : cases) {
        std::string text = c.text;
        // The result is true whether or not the text was shortened, so it does not tell if
        // anything was cut.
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
    // Parts compare as numbers, so 50 is above 5. A third part counts when both texts have one:
    // 11.2.3 is below 11.2.4, but 11.0.1 equals 11.0.
    const Case cases[] = {{"10.50", "10.5", 1}, {"11.0.1", "11.0", 0},    {"9.1", "10.0", -1},
                          {"11.0", "11.0", 0},  {"11.2.3", "11.2.4", -1}, {"12", "11.9", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(compareSQLVersion(c.a, c.b), c.sql) << c.a << " / " << c.b;

    // Two plain numbers give their difference, 11 - 9 = 2, where a text comparison would put "11"
    // first. The checks below rely on the sign or on 0 only.
    EXPECT_EQ(CompareFirstLevelVersion("11", "9"), 2);
    EXPECT_LT(CompareFirstLevelVersion("11a", "11B"), 0);
    EXPECT_EQ(CompareFirstLevelVersion("11abc", "11ABC"), 0);
    EXPECT_LT(CompareFirstLevelVersion("99999999", "100000000"), 0);
    EXPECT_GT(CompareFirstLevelVersion("123456789012", "0"), 0);
    EXPECT_EQ(CompareFirstLevelVersion(nullptr, ""), 0);
}

}  // namespace
