#include "platform/base/PrintableText.h"

#include "platform/base/FormatCharacters.h"

namespace platform::base {
namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static const char* const kDigits = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

unsigned char At(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// The length of the well-formed UTF-8 sequence of two to four bytes at text[i] (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF), with its code point; 0 when the bytes
// there are none.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code) {
    const unsigned char lead = At(text, i);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = At(text, i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

// The characters beyond ASCII that are written escaped: the C1 controls, and the format
// characters and line and paragraph separators (FormatCharacters.h).
bool Hidden(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || IsFormatCharacter(code);
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = At(text, i);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                AppendHex(out, byte);
            else
                out += text[i];
            continue;
        }
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(text, i, code);
        if (length == 0) {
            // A byte of no UTF-8 character: a C1 control to a terminal that reads bytes.
            if (byte <= 0x9F)
                AppendHex(out, byte);
            else
                out += text[i];
            continue;
        }
        for (std::size_t k = 0; k < length; ++k) {
            if (Hidden(code))
                AppendHex(out, At(text, i + k));
            else
                out += text[i + k];
        }
        i += length - 1;
    }
    return out;
}

}  // namespace platform::base
