#pragma once
// Text helpers of the XML form: escaping, base64 for texts XML cannot carry, number parsing.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::msg {

// True when the bytes are UTF-8 made only of characters an XML 1.0 document may hold.
bool IsXmlSafeText(std::string_view text);

// Appends text escaped for an attribute value in double quotes: markup characters, tab, line feed
// and carriage return become references, so readers that strip line ends lose nothing.
void AppendEscaped(std::string& out, std::string_view text);

void AppendBase64(std::string& out, std::string_view bytes);
bool DecodeBase64(std::string_view text, std::string& bytes);

// Decimal numbers only ("010" is ten); no sign for unsigned, no blanks, no "+".
bool ParseSigned(std::string_view text, std::int64_t& value);
bool ParseUnsigned(std::string_view text, std::uint64_t& value);

}  // namespace platform::msg
