// Text from outside made safe for a terminal: which bytes are shown escaped ("\xNN") and which are
// kept, at the edges of each range and of UTF-8 itself; the table of format characters and
// separators over every code point against the record of its Unicode version, and that record
// against Python's unicodedata.
#include "platform/base/PrintableText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/base/FormatCharacters.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePaths.h"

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

// The output of format_characters.py: the Unicode version, then the ranges of format characters
// and separators in hexadecimal.
struct FormatRecord {
    std::string version;
    std::vector<platform::base::CodePointRange> ranges;
};

FormatRecord ReadFormatRecord(const std::string& text) {
    FormatRecord record;
    std::istringstream lines(text);
    lines >> record.version >> std::hex;
    for (unsigned long first = 0, last = 0; lines >> first >> last;)
        record.ranges.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
    return record;
}

// The record the table is made from: the one of the table's own Unicode version.
std::string RecordOfTheTablesVersion() {
    const std::string name = "tests/platform/base/format-characters-" +
                             std::string(platform::base::kFormatCharactersUnicodeVersion) + ".txt";
    return testsupport::ReadFile(testsupport::SourceTreePath(name.c_str()));
}

// The table of format characters and separators is exactly the record of its Unicode version:
// the same ranges, and the test of one code point agrees with them over every code point. This
// holds on any machine, whatever Unicode its own libraries know.
TEST(PrintableText, FormatCharactersAreThoseOfTheTablesUnicodeVersion) {
    const FormatRecord record = ReadFormatRecord(RecordOfTheTablesVersion());
    ASSERT_EQ(record.version, platform::base::kFormatCharactersUnicodeVersion);
    const auto& table = platform::base::kFormatCharacterRanges;
    ASSERT_EQ(record.ranges.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].first, record.ranges[i].first) << i;
        EXPECT_EQ(table[i].last, record.ranges[i].last) << i;
    }
    std::size_t next = 0;
    for (char32_t code = 0; code < 0x110000; ++code) {
        while (next < record.ranges.size() && record.ranges[next].last < code) ++next;
        const bool inside = next < record.ranges.size() && record.ranges[next].first <= code;
        if (IsFormatCharacter(code) != inside) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(code);
            break;
        }
    }
}

// The record is what Python's unicodedata of that version says of every code point. Only a
// Python of the same Unicode version can tell: a newer one knows characters added since, which
// the table's version does not have, so on such a machine the check is skipped and says why.
TEST(PrintableText, TheRecordIsPythonsUnicodedataOfItsVersion) {
    const testsupport::CommandResult python = testsupport::RunCommand(
        {"python3", testsupport::SourceTreePath("tests/platform/base/format_characters.py")});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    const std::string version = ReadFormatRecord(python.output).version;
    if (version != platform::base::kFormatCharactersUnicodeVersion)
        GTEST_SKIP() << "this machine's Python knows Unicode " << version
                     << "; the table and its record are of Unicode "
                     << platform::base::kFormatCharactersUnicodeVersion;
    EXPECT_EQ(python.output, RecordOfTheTablesVersion());
}

}  // namespace
