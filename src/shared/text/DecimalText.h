// Numbers read from the text files and folder names of a software cache. They are always decimal
// ("010" is ten, "0x10" is no number): every reader of these files must agree on the value of a
// transaction id or a build, and the files come from downloads and other machines, so a text
// that is not wholly a number in range is refused, never guessed at, and nothing throws.
#pragma once

#include <cstdint>
#include <string_view>

// The whole text (blanks, tabs and line ends around it are ignored) as a decimal number in range
// of the type; an optional '-' only for the signed types. False, with `value` unchanged, for
// anything else, including the empty text.
bool ParseDecimal(std::string_view text, int64_t& value);
bool ParseDecimal(std::string_view text, uint64_t& value);
bool ParseDecimal(std::string_view text, int32_t& value);
bool ParseDecimal(std::string_view text, uint32_t& value);

// The text without blanks, tabs, carriage returns and line feeds at either end.
std::string_view TrimLineSpace(std::string_view text);
