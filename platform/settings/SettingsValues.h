// Helpers shared by the settings classes: typed reads and bounded copies into callers' buffers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::settings {

// The value, or nothing when a name is null or the value is missing.
std::optional<std::string> ReadValue(const char* section, const char* name);
// The text as a number in range [min, max] (decimal or "0x" hexadecimal), else nothing.
std::optional<long long> ParseSigned(const std::string& text, long long min, long long max);
// The text as a number in range [0, max] ("-0" is 0), else nothing.
std::optional<unsigned long long> ParseUnsigned(const std::string& text, unsigned long long max);
// A number in range [min, max]; a value that is not such a number is logged and not read.
std::optional<long long> ReadSigned(const char* section, const char* name, long long min,
                                    long long max);
std::optional<unsigned long long> ReadUnsigned(const char* section, const char* name,
                                               unsigned long long max);
// Copies the text into the buffer; 0 (and "" in the buffer) when it does not fit.
int CopyOut(const std::string& text, char* buffer, size_t size, const char* what);

}  // namespace platform::settings
