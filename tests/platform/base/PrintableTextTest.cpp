// Text from outside made safe for a terminal: which bytes are shown escaped ("\xNN") and which are
// kept, at the edges of each range and of UTF-8 itself.
#include "platform/base/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::base::PrintableText;

TEST(PrintableText, EscapesControlsC1AndBidirectionalControlsOnly) {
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
        // Embeddings and overrides U+202A-U+202E, isolates U+2066-U+2069; their neighbours stay.
        {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
         "\xe2\x80\xa9\\xe2\\x80\\xaa\\xe2\\x80\\xae\xe2\x80\xaf"},
        {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
         "\xe2\x81\xa5\\xe2\\x81\\xa6\\xe2\\x81\\xa9\xe2\x81\xaa"},
        // Not UTF-8: Latin-1 stays; a sequence cut short, an overlong form or a surrogate is no
        // character, so its bytes 0x80-0x9F are lone C1 bytes.
        {"caf\xe9", "caf\xe9"},
        {"cut \xe2\x80", "cut \xe2\\x80"},
        {"\xc0\x9b \xed\xa0\x80", "\xc0\\x9b \xed\xa0\\x80"},
        {"\xe2\x80\xae", "\\xe2\\x80\\xae"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.text), c.printed) << c.text;
}

}  // namespace
