// Text helpers of the patch-install class: case-insensitive search and splitting.
#include <cctype>

#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

namespace {

// Finds and splits text for the other helpers of the class. Both public split methods hand
// SplitWith a search function, which it calls from the end of the last delimiter until nothing is
// found. FindStringIC compares characters through Upper, whose unsigned cast keeps toupper defined
// for negative char values.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

template <typename FindNext>
void SplitWith(const std::string& text, size_t delimiterLength, FindNext findNext,
               std::vector<std::string>& pieces) {
    pieces.clear();
    size_t start = 0;
    for (size_t pos = findNext(start); pos != std::string::npos; pos = findNext(start)) {
        pieces.push_back(text.substr(start, pos - start));
        start = pos + delimiterLength;
    }
    // Empty pieces inside the text are kept but one at the end is dropped: "a,,b," gives "a", ""
    // and "b".
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    }
}

}  // namespace

int32_t CPatchInstallCommon::FindStringIC(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) {
        return 0;
    }
    // Adding on the left avoids the unsigned underflow that text.size() - pattern.size() would
    // have for a pattern longer than the text.
    for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < pattern.size() && Upper(text[i + k]) == Upper(pattern[k])) {
            ++k;
        }
        if (k == pattern.size()) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The text must not be an element of pieces, which is cleared before the text is read.
void CPatchInstallCommon::SplitStringByDelimiter(const std::string& text,
                                                 const std::string& delimiter,
                                                 std::vector<std::string>& pieces) {
    if (delimiter.empty()) {
        // Splitting at an empty text would never advance.
        pieces.clear();
        if (!text.empty()) {
            pieces.push_back(text);
        }
        return;
    }
    SplitWith(
        text, delimiter.size(), [&](size_t from) { return text.find(delimiter, from); }, pieces);
}

void CPatchInstallCommon::SplitStringToVector(std::string text, const std::set<char>& delimiters,
                                              std::vector<std::string>& pieces) {
    const std::string characters(delimiters.begin(), delimiters.end());
    SplitWith(
        text, 1,
        [&](size_t from) {
            // Without delimiters the whole text becomes one piece.
            return characters.empty() ? std::string::npos : text.find_first_of(characters, from);
        },
        pieces);
}

bool CPatchInstallCommon::IsNewLine(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace nPatchDownload
