// Small text helpers shared by the file readers and the message code: case-insensitive search,
// prefix and suffix tests, token splitting and joining, list-text shortening, error texts and
// comparisons of dotted version texts. They keep no state.
#pragma once

#include <list>
#include <string>
#include <vector>
#include "platform/base/Export.h"

// Index of the first occurrence of `part` in `text`, letters compared without regard to case;
// -1 when there is none or either is null.
UPD_EXPORT int StrIStr(const char* text, const char* part);
// Whether `text` begins (ends) with the prefix (suffix); false for a null one.
UPD_EXPORT bool StartsWith(const std::string& text, const char* prefix, bool ignoreCase);
UPD_EXPORT bool EndsWith(const std::string& text, const char* suffix, bool ignoreCase);

// Clears `tokens`, then appends the non-empty runs of `text` between blanks, ",", "(", ")", tabs
// and line feeds.
UPD_EXPORT void GetTokens(const std::string& text, std::list<std::string>& tokens);
UPD_EXPORT void GetTokens(const std::string& text, std::vector<std::string>& tokens);
// Appends the decimal value of each token of `text` between delimiter characters. The text's
// delimiter characters are overwritten with NULs, as callers that pass working space expect.
UPD_EXPORT void StringToList(std::string& text, std::list<int>& values, const char* delimiters);
UPD_EXPORT void StringToVector(const std::string& text, std::vector<unsigned int>& values,
                               const char* delimiters);
UPD_EXPORT void StringToVector(const std::string& text, std::vector<std::string>& tokens,
                               const char* delimiters);
// Each value in decimal followed by ","; "" for an empty list.
UPD_EXPORT std::string ListToString(std::list<unsigned int> values);

// Whether `item` equals one of the pieces of `listText` split at "," and " " (exactly).
UPD_EXPORT bool FindInListWithCommaAndSpace(const std::string& item, const std::string& listText);

// The system's text for an error number, without trailing white space.
UPD_EXPORT std::string GetErrorCodeAsString(int errorNumber);

// Shortens a ","-separated list text to at most `maxLength` characters by dropping its last
// items and appending ",..."; a single item that is too long keeps its text and gets ",...".
// Always true.
UPD_EXPORT bool TruncatePatchString(std::string& text, int maxLength);
// Removes every occurrence of the character.
UPD_EXPORT void EraseCharFromString(std::string& text, char c);

// Leading decimal numbers of the two texts (up to 7 digits each) subtracted; for equal numbers
// the case-insensitive comparison of the rest.
UPD_EXPORT int CompareFirstLevelVersion(const char* a, const char* b);
// Dotted versions compared part by part as numbers: 1 when a is higher, -1 when lower, 0 when
// equal or when one runs out of parts first.
UPD_EXPORT int compareSQLVersion(const std::string& a, const std::string& b);
