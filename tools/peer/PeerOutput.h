// Lines the peer program prints about what it does, whole even when sessions print at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// Prints one line; its control characters are shown escaped, a line end included.
void Say(const std::string& line);
// The lines of a text from the other side, each made printable. A line feed, or a carriage return
// and line feed, ends a line; every other control character stays escaped, so that no text can
// forge a line of ours or drive the terminal. A final line end adds no empty line; an empty text
// is one empty line.
std::vector<std::string> PrintableLines(const std::string& text);
// Prints each line of `text` (from the other side) after the same `prefix`.
void SayLines(const std::string& prefix, const std::string& text);
std::string Hex(uint32_t value);
const char* FormatName(int format);

}  // namespace peer
