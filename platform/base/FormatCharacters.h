// The characters that draw nothing yet change how a text is shown: the format characters
// (Unicode general category Cf: the bidirectional marks, embeddings, overrides and isolates, the
// zero-width space and joiners, the byte order mark, the soft hyphen, the interlinear annotation
// and tag characters, ...) and the line and paragraph separators (Zl, Zp), which a terminal or a
// viewer may break a line at. PrintableText writes each of them escaped.
//
// The table is exact for one version of Unicode, kFormatCharactersUnicodeVersion: the ranges of
// consecutive code points of those categories, as Python's unicodedata of that version gives them
// (tests/platform/base/format_characters.py, whose output is kept beside it as
// format-characters-<version>.txt). A test compares the table with that record over every code
// point, and the record with Python's unicodedata where the machine's is of the same version. A
// newer Unicode may add format characters: the table is then made again from a Python of that
// version, with its record, and the version below changed with them.
#pragma once

#include <array>
#include <string_view>

namespace platform::base {

struct CodePointRange {
    char32_t first;
    char32_t last;  // included
};

// The version of Unicode the table below is made from.
inline constexpr std::string_view kFormatCharactersUnicodeVersion = "14.0.0";

inline constexpr std::array<CodePointRange, 21> kFormatCharacterRanges = {{
    {0x00AD, 0x00AD},  // soft hyphen
    {0x0600, 0x0605},  // Arabic number signs
    {0x061C, 0x061C},  // Arabic letter mark
    {0x06DD, 0x06DD},  // Arabic end of ayah
    {0x070F, 0x070F},  // Syriac abbreviation mark
    {0x0890, 0x0891},  // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},  // Arabic disputed end of ayah
    {0x180E, 0x180E},  // Mongolian vowel separator
    {0x200B,
     0x200F},  // zero-width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x2028, 0x202E},    // line and paragraph separators; embeddings and overrides
    {0x2060, 0x2064},    // word joiner; invisible operators
    {0x2066, 0x206F},    // isolates; deprecated format characters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x13438},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
}};

// Whether `code` is a format character or a line or paragraph separator (the table above).
constexpr bool IsFormatCharacter(char32_t code) {
    for (const CodePointRange& range : kFormatCharacterRanges) {
        if (code < range.first)
            return false;
        if (code <= range.last)
            return true;
    }
    return false;
}

}  // namespace platform::base
