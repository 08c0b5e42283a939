// The pieces every version text is made of, written and read in one place so that the texts of
// _SPVersion, _UPVersion and FullVersion stay one grammar (see FullVersion.h for the whole of it).
// Internal to the version library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::version {

// A whole decimal number: an optional '-' and at least one digit, nothing else. Leading zeros are
// decimal ("010" is ten). False when the text is not such a number or lies outside [min, max].
bool ParseDecimal(std::string_view text, long long min, long long max, long long& value);

// The minor part of a service pack: nothing for 0, one letter for 1 to 26 ("a" is 1), and "(n)"
// for any other value so that every number can be written and read back.
std::string MinorText(long long minor);
bool ParseMinor(std::string_view text, long long& minor);

// Major number and minor part together, for example "24a", "9", "-1", "a" (major 0, minor 1).
std::string SPNumberText(long long major, long long minor);
bool ParseSPNumber(std::string_view text, long long& major, long long& minor);

// The text without leading and trailing blanks, tabs and line ends.
std::string_view Trim(std::string_view text);

// Splits at every '_' (empty pieces are kept, so "a__b" gives three pieces).
std::vector<std::string_view> SplitUnderscore(std::string_view text);

// True when text begins with prefix, letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace platform::version
