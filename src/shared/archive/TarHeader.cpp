/*
 * Fills numeric fields and the checksum into a header buffer the caller owns, and splits a path
 * into two ustar name fields. The functions share no state, but PutChecksum sums the whole block,
 * so it has to run after every other field is in place.
 */
#include "src/shared/archive/TarHeader.h"

#include <cstdio>
#include <cstring>

namespace upd::shared {

void PutNumber(unsigned char* field, size_t width, long long value) {
    std::memset(field, 0, width);
    const size_t digits = width - 1;
    // The largest value that digits octal digits hold.
    const unsigned long long limit = (digits * 3 >= 64) ? ~0ULL : (1ULL << (digits * 3)) - 1;
    // For a width of 8 there are 7 digits, so the limit is 2097151 (21 bits); 2097152 already
    // takes the binary form below.
    if (value >= 0 && static_cast<unsigned long long>(value) <= limit) {
        char text[32];
        std::snprintf(text, sizeof(text), "%0*llo", static_cast<int>(digits),
                      static_cast<unsigned long long>(value));
        std::memcpy(field, text, digits);
        return;
    }
    unsigned long long bits = static_cast<unsigned long long>(value);
    for (size_t i = width; i-- > 1;) {
        field[i] = static_cast<unsigned char>(bits & 0xFF);
        // For a negative value ones are shifted in at the top, so a 12-byte field stays
        // sign-filled after the eight value bytes run out.
        bits = value < 0 ? (bits >> 8) | (0xFFULL << 56) : bits >> 8;
    }
    field[0] = value < 0 ? 0xFF : 0x80;
}

bool SplitName(const std::string& path, char delimiter, std::string& prefix, std::string& name,
               std::string& error) {
    const size_t length = path.size();
    if (length >= 255) {
        error = "File path too long :" + path;
        return false;
    }
    if (length < kNameWidth) {
        prefix.clear();
        name = path;
        return true;
    }
    // Starting here keeps the name within 99 characters: with length 150 the search begins at 50,
    // and a delimiter at 60 gives a prefix of 60 and a name of 89.
    const size_t from = length - kNameWidth;
    size_t split = path.find(delimiter, from);
    if (split == std::string::npos)
        split = path.find('/', from);
    if (split == std::string::npos) {
        error =
            "Ustar format(prefix/name) doesn't support. Last 100 characters doesn't have the "
            "delimiter:" +
            path;
        return false;
    }
    if (split >= kPrefixWidth) {
        error = "Ustar format(prefix/name) doesn't support.prefix is more than 154 length:" + path;
        return false;
    }
    prefix = path.substr(0, split);
    name = path.substr(split + 1);
    return true;
}

void PutChecksum(unsigned char* header) {
    std::memset(header + kChksumOffset, ' ', kChksumWidth);
    unsigned long sum = 0;
    for (size_t i = 0; i < 512; ++i) sum += header[i];
    char text[16];
    // Six digits are enough: 512 bytes of 255 sum to 130560, octal 377000.
    std::snprintf(text, sizeof(text), "%06lo", sum);
    std::memcpy(header + kChksumOffset, text, 6);
    header[kChksumOffset + 6] = '\0';
    header[kChksumOffset + 7] = ' ';
}

}  // namespace upd::shared
