// Numbers read from the text files and folder names of a software cache (version files, update
// INI files, timestamp and description files, settings values). A number is written in decimal or,
// after "0x" (any case), in hexadecimal, as the tools that write these files may do. A leading
// zero does not switch to octal: "010" is ten, as a person writing the file means it, and every
// reader of one file agrees on the value of a transaction id or a build. The files come from
// downloads and other machines, so the whole-text readers refuse anything that is not wholly a
// number in range, never guess, and never throw.
#pragma once

#include <cstdint>
#include <string_view>

// The whole text (blanks, tabs and line ends around it are ignored) as a decimal or "0x"
// hexadecimal number in range of the type; an optional '-' only for the signed types. False, with
// `value` unchanged, for anything else, including the empty text and a bare "0x".
bool ParseCacheNumber(std::string_view text, int64_t& value);
bool ParseCacheNumber(std::string_view text, uint64_t& value);
bool ParseCacheNumber(std::string_view text, int32_t& value);
bool ParseCacheNumber(std::string_view text, uint32_t& value);

// The number at the start of the text, decimal or after "0x" hexadecimal, reading up to the first
// character that does not fit ("12x" is 12, "0x1g" is 1); 0 when no digit fits or the value does
// not fit in 64 bits. For names whose numbers may be followed by other text.
int64_t LeadingCacheNumber(std::string_view text);

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string_view TrimLineSpace(std::string_view text);
