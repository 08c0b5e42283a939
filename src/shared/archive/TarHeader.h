// The pieces of a ustar header block that QdMakeTar writes: numeric fields, the split of a long
// path into prefix and name, and the header checksum.
#pragma once

#include <cstddef>
#include <string>

namespace upd::shared {

// Field offsets and widths of the 512-byte header.
constexpr size_t kNameOffset = 0, kNameWidth = 100;
constexpr size_t kModeOffset = 100, kModeWidth = 8;
constexpr size_t kUidOffset = 108, kUidWidth = 8;
constexpr size_t kGidOffset = 116, kGidWidth = 8;
constexpr size_t kSizeOffset = 124, kSizeWidth = 12;
constexpr size_t kMtimeOffset = 136, kMtimeWidth = 12;
constexpr size_t kChksumOffset = 148, kChksumWidth = 8;
constexpr size_t kTypeOffset = 156;
constexpr size_t kLinkOffset = 157, kLinkWidth = 100;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixWidth = 155;

// Writes the value as zero-padded octal digits filling all but the last byte, which stays NUL
// ("%07o" for a field of 8, "%011llo" for 12). A value that does not fit (or is negative) is
// written in the base-256 form instead: the first byte has its high bit set (0x80, or 0xFF for a
// negative value) and the rest is the value in two's complement, big-endian.
void PutNumber(unsigned char* field, size_t width, long long value);

// Where an entry name goes. A name below 100 characters is the name field alone; a longer one is
// split at the first delimiter at or after (length - 100), the part after it going into the name
// field (at most 99 characters) and the part before it into the prefix (at most 154). False with
// the reason (the system's own texts) when the name cannot be stored.
bool SplitName(const std::string& path, char delimiter, std::string& prefix, std::string& name,
               std::string& error);

// Writes the ustar checksum: the sum of all 512 bytes taken as unsigned values, the checksum
// field counted as eight blanks; written "%06o", a NUL and a blank.
void PutChecksum(unsigned char* header);

}  // namespace upd::shared
