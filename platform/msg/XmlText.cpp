/*
 * Text-level work for the XML form, as functions that keep no state. A text that passes
 * IsXmlSafeText can go through AppendEscaped; one that fails can go through AppendBase64 and come
 * back through DecodeBase64. The append functions add to what the caller's string already holds,
 * while the decoder and the number parsers answer false on input they refuse.
 */
#include "platform/msg/XmlText.h"

#include <charconv>

namespace platform::msg {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64: 'T', for example, gives 19. The -1 also covers '=', which lets the decoder
// refuse padding in the wrong place.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Length of the UTF-8 sequence at text[i] when it encodes an XML character, else 0.
size_t XmlCharLength(std::string_view text, size_t i) {
    // The cast keeps bytes from 0x80 up positive where char is signed, so the comparisons and
    // shifts below see the plain byte value.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
    }
    size_t length = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. This refuses overlong
    // forms: C0 80 decodes to 0, which is below 0x80.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF) {
        return 0;
    }
    return length;
}

}  // namespace

bool IsXmlSafeText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = XmlCharLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Works byte by byte, which leaves multi-byte UTF-8 intact because its bytes are all 0x80 or
// above. Nothing is validated here: other control characters are copied as they are.
void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
                break;
        }
    }
}

void AppendBase64(std::string& out, std::string_view bytes) {
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes left over still make four characters: "M" gives "TQ==" and "Ma" gives
    // "TWE=".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0) {
        return false;
    }
    // The size is a multiple of four here, so a non-empty text has at least four characters and
    // size() - 2 is in range.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string result;
    result.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            int v = 0;
            // Padding places add zero bits; an '=' before them reaches Base64Value and fails.
            if (i + k < text.size() - padding) {
                v = Base64Value(text[i + k]);
                if (v < 0) {
                    return false;
                }
            }
            word = (word << 6) | static_cast<std::uint32_t>(v);
        }
        bool last = i + 4 == text.size();
        result += static_cast<char>((word >> 16) & 0xFF);
        if (!last || padding < 2) {
            result += static_cast<char>((word >> 8) & 0xFF);
        }
        if (!last || padding < 1) {
            result += static_cast<char>(word & 0xFF);
        }
    }
    // Assigned last, so a refused text leaves the caller's bytes unchanged.
    bytes = std::move(result);
    return true;
}

bool ParseSigned(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.front() == '+') {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first character that is no digit, so ptr must have reached the end:
    // "12x" is refused, though value has become 12 by then.
    return ec == std::errc() && ptr == end;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

}  // namespace platform::msg
