// Text from outside made safe for a terminal: which bytes are shown escaped ("\xNN") and which are
// kept, at the edges of each range and of UTF-8 itself; the table of format characters and
// separators against Python's unicodedata over every code point.
#include "platform/base/PrintableText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/base/FormatCharacters.h"
#include "tests/support/Process.h"

namespace {

using platform::base::IsFormatCharacter;
using platform::base::PrintableText;

TEST(PrintableText, EscapesControlsC1FormatCharactersAndSeparatorsOnly) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"plain caf\xc3\xa9\ttab", "plain caf\xc3\xa9\ttab"},
        {"line\nforged\x1b[2J\x7f", "line\\x0aforged\\x1b[2J\\x7f"},
        // C1 controls in UTF-8, and as lone bytes, which a terminal reading bytes takes too.
        {"\xc2\x80|\xc2\x9b|\xc2\x9f|\xc2\xa0", "\\xc2\\x80|\\xc2\\x9b|\\xc2\\x9f|\xc2\xa0"},
        {"a\x9b"
         "31mb\x80\x9f",
         "a\\x9b31mb\\x80\\x9f"},
        // The bytes 0x80-0x9F of well-formed characters stay: the euro sign, U+0100, an emoji.
        {"\xe2\x82\xac \xc4\x80 \xf0\x9f\x98\x80", "\xe2\x82\xac \xc4\x80 \xf0\x9f\x98\x80"},
        // Embeddings and overrides U+202A-U+202E with the paragraph separator U+2029 before
        // them; the narrow no-break space U+202F after them (a space) stays.
        {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
         "\\xe2\\x80\\xa9\\xe2\\x80\\xaa\\xe2\\x80\\xae\xe2\x80\xaf"},
        // Isolates U+2066-U+2069 and the deprecated format characters U+206A-U+206F; U+2065 (no
        // character) stays.
        {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
         "\xe2\x81\xa5\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xe2\\x81\\xaa"},
        // Invisible marks: right-to-left mark U+200F, Arabic letter mark U+061C, line and
        // paragraph separators U+2028 and U+2029, zero-width space U+200B, byte order mark
        // U+FEFF; a tag character U+E0041 beyond the basic plane.
        {"a\xe2\x80\x8f"
         "b\xd8\x9c"
         "c",
         "a\\xe2\\x80\\x8fb\\xd8\\x9cc"},
        {"1\xe2\x80\xa8"
         "2\xe2\x80\xa9"
         "3",
         "1\\xe2\\x80\\xa82\\xe2\\x80\\xa93"},
        {"x\xe2\x80\x8by\xef\xbb\xbfz", "x\\xe2\\x80\\x8by\\xef\\xbb\\xbfz"},
        {"\xf3\xa0\x81\x81!", "\\xf3\\xa0\\x81\\x81!"},
        // Their printable neighbours stay: U+200A hair space, U+2010 hyphen, the Arabic letter
        // U+0628 beside U+061C.
        {"\xe2\x80\x8a\xe2\x80\x90\xd8\xa8", "\xe2\x80\x8a\xe2\x80\x90\xd8\xa8"},
        // Not UTF-8: Latin-1 stays; a sequence cut short, an overlong form or a surrogate is no
        // character, so its bytes 0x80-0x9F are lone C1 bytes.
        {"caf\xe9", "caf\xe9"},
        {"cut \xe2\x80", "cut \xe2\\x80"},
        {"\xc0\x9b \xed\xa0\x80", "\xc0\\x9b \xed\xa0\\x80"},
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.text), c.printed) << c.text;
}

// The table of format characters and separators is exactly what Python's unicodedata says of
// every code point: the ranges of consecutive code points of categories Cf, Zl and Zp.
TEST(PrintableText, FormatCharactersAreThoseOfPythonsUnicodedata) {
    const char* const kRanges = R"PY(
import unicodedata
print(unicodedata.unidata_version)
start = None
for c in range(0x110001):
    inside = c < 0x110000 and unicodedata.category(chr(c)) in ("Cf", "Zl", "Zp")
    if inside and start is None:
        start = c
    elif not inside and start is not None:
        print(start, c - 1)
        start = None
)PY";
    const testsupport::CommandResult python = testsupport::RunCommand({"python3", "-c", kRanges});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    std::istringstream lines(python.output);
    std::string version;
    lines >> version;
    std::vector<platform::base::CodePointRange> expected;
    for (unsigned long first = 0, last = 0; lines >> first >> last;)
        expected.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
    ASSERT_EQ(expected.size(), platform::base::kFormatCharacterRanges.size())
        << "Python's unicodedata is of Unicode " << version;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(platform::base::kFormatCharacterRanges[i].first, expected[i].first) << i;
        EXPECT_EQ(platform::base::kFormatCharacterRanges[i].last, expected[i].last) << i;
    }
    // And the test of one code point, over every code point.
    std::size_t next = 0;
    for (char32_t code = 0; code < 0x110000; ++code) {
        while (next < expected.size() && expected[next].last < code) ++next;
        const bool inside = next < expected.size() && expected[next].first <= code;
        if (IsFormatCharacter(code) != inside) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(code);
            break;
        }
    }
}

}  // namespace
