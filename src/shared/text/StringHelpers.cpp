/*
 * Searches, splits, joins and compares text. The splitting functions and the comma-and-space
 * search all run through one tokenizer that skips empty pieces and hands out views into the text,
 * which the callbacks copy, convert or compare at once. Numbers in tokens and version parts go
 * through one clamping conversion, so oversized digits cannot overflow an int. The prefix and
 * suffix tests share one equality check with optional case folding.
 */
#include "src/shared/text/StringHelpers.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace {

// The carriage return is not in this set, so a token at the end of a "\r\n" line keeps its '\r'.
constexpr const char* kTokenDelimiters = " ,()\t\n";

// Calls `add` with each non-empty run of `text` between delimiter characters.
template <typename Add>
void ForEachToken(std::string_view text, std::string_view delimiters, Add add) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find_first_not_of(delimiters, pos);
        // Only delimiters are left, so there is no further token.
        if (start == std::string_view::npos)
            break;
        // The last token has no delimiter after it: npos is cut down to the text's size.
        const size_t end = std::min(text.find_first_of(delimiters, start), text.size());
        add(text.substr(start, end - start));
        pos = end;
    }
}

// The decimal value at the start of a text as atoi reads it, without atoi's overflow: values
// beyond the range of int are clamped.
int DecimalValue(std::string_view token) {
    // strtol needs a terminated string, and a view may be followed by more digits of the text it
    // was cut from, hence the copy. A token that does not start with a number gives 0.
    const std::string text(token);
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool EqualChars(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size())
        return false;
    if (!ignoreCase)
        return a == b;
    // Two empty views are equal without a call, as the data pointer of an empty view may be null.
    return a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Compares two runs of decimal digits by value: -1, 0 or 1.
int CompareDigitRuns(std::string_view a, std::string_view b) {
    // Without leading zeros the longer run is the larger number, and runs of equal length order as
    // text: "0012345678" and "12345679" both have eight digits left, and the first is lower. A run
    // of zeros alone becomes empty, because npos is cut down to its size.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A byte lowered as the search compares it (std::tolower of its unsigned value).
int LowerByte(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

}  // namespace

int StrIStr(const char* text, const char* part) {
    if (text == nullptr || part == nullptr)
        return -1;
    // Compared in place, byte by byte as std::tolower lowers them: the sync calls this for every
    // line of every update file, and copies of both texts per call were most of its time.
    const size_t partLength = std::strlen(part);
    // An empty part is found at the start of any text, even an empty one.
    if (partLength == 0)
        return 0;
    const size_t textLength = std::strlen(text);
    if (partLength > textLength)
        return -1;
    const int first = LowerByte(part[0]);
    // The bound keeps the inner loop within the text: with "ABC" and "bc" the last start tried is
    // 1, which matches and is returned.
    for (size_t at = 0; at + partLength <= textLength; ++at) {
        if (LowerByte(text[at]) != first)
            continue;
        size_t matched = 1;
        while (matched < partLength && LowerByte(text[at + matched]) == LowerByte(part[matched]))
            ++matched;
        if (matched == partLength)
            return static_cast<int>(at);
    }
    return -1;
}

bool StartsWith(const std::string& text, const char* prefix, bool ignoreCase) {
    if (prefix == nullptr)
        return false;
    const std::string_view p(prefix);
    return text.size() >= p.size() &&
           EqualChars(std::string_view(text).substr(0, p.size()), p, ignoreCase);
}

bool EndsWith(const std::string& text, const char* suffix, bool ignoreCase) {
    if (suffix == nullptr)
        return false;
    const std::string_view s(suffix);
    // The size test must come first: for a suffix longer than the text the subtraction would wrap
    // round and substr would throw.
    return text.size() >= s.size() &&
           EqualChars(std::string_view(text).substr(text.size() - s.size()), s, ignoreCase);
}

void GetTokens(const std::string& text, std::list<std::string>& tokens) {
    tokens.clear();
    ForEachToken(text, kTokenDelimiters, [&](std::string_view t) { tokens.emplace_back(t); });
}

void GetTokens(const std::string& text, std::vector<std::string>& tokens) {
    tokens.clear();
    ForEachToken(text, kTokenDelimiters, [&](std::string_view t) { tokens.emplace_back(t); });
}

void StringToList(std::string& text, std::list<int>& values, const char* delimiters) {
    // Without delimiters the whole text is one number and is left unmodified. Here as below,
    // values are added to what the list already holds.
    if (delimiters == nullptr || *delimiters == '\0') {
        if (!text.empty())
            values.push_back(DecimalValue(text));
        return;
    }
    for (char& c : text) {
        if (std::strchr(delimiters, c) != nullptr)
            c = '\0';
    }
    // The length is given explicitly because a view made from "\0" alone would be empty and split
    // nothing. With "," as delimiter, "3,5,,8" adds 3, 5 and 8; the empty piece adds nothing.
    ForEachToken(text, std::string_view("\0", 1),
                 [&](std::string_view t) { values.push_back(DecimalValue(t)); });
}

void StringToVector(const std::string& text, std::vector<unsigned int>& values,
                    const char* delimiters) {
    // A null delimiter text acts as an empty set, so a non-empty text is a single token.
    ForEachToken(text, delimiters != nullptr ? delimiters : "", [&](std::string_view t) {
        // The value passes through int: "-1" is stored as 4294967295, and anything above
        // 2147483647 is stored as 2147483647.
        values.push_back(static_cast<unsigned int>(DecimalValue(t)));
    });
}

void StringToVector(const std::string& text, std::vector<std::string>& tokens,
                    const char* delimiters) {
    ForEachToken(text, delimiters != nullptr ? delimiters : "",
                 [&](std::string_view t) { tokens.emplace_back(t); });
}

std::string ListToString(std::list<unsigned int> values) {
    std::string text;
    // The cast back to int writes 4294967295 as "-1", the counterpart of the conversion in
    // StringToVector.
    for (unsigned int value : values) text += std::to_string(static_cast<int>(value)) + ",";
    return text;
}

bool FindInListWithCommaAndSpace(const std::string& item, const std::string& listText) {
    bool found = false;
    // The walk does not stop at a match, so `found` has to stay true once set. An empty item never
    // matches, because the tokenizer yields no empty pieces.
    ForEachToken(listText, ", ", [&](std::string_view t) { found = found || t == item; });
    return found;
}

std::string GetErrorCodeAsString(int errorNumber) {
    std::string text = std::system_category().message(errorNumber);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.pop_back();
    return text;
}

bool TruncatePatchString(std::string& text, int maxLength) {
    // A negative length counts as 0; cast directly, it would become a huge limit and nothing would
    // be shortened.
    const size_t limit = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
    if (text.size() <= limit)
        return true;
    size_t comma = 0;
    while (text.size() > limit && (comma = text.rfind(',')) != std::string::npos) text.erase(comma);
    text += ",...";
    return true;
}

void EraseCharFromString(std::string& text, char c) {
    std::erase(text, c);
}

int CompareFirstLevelVersion(const char* a, const char* b) {
    // Null is treated as an empty text, and a text without leading digits counts as number 0.
    const std::string_view ta(a != nullptr ? a : "");
    const std::string_view tb(b != nullptr ? b : "");
    const size_t digitsA = std::min(ta.find_first_not_of("0123456789"), ta.size());
    const size_t digitsB = std::min(tb.find_first_not_of("0123456789"), tb.size());
    const std::string_view runA = ta.substr(0, digitsA);
    const std::string_view runB = tb.substr(0, digitsB);
    constexpr size_t kMaxDigits = 7;
    int result = 0;
    // With at most seven digits the difference stays within 9999999 either way, so it fits an int.
    // The result is that difference, not just a sign: "24" against "11" gives 13.
    if (runA.size() <= kMaxDigits && runB.size() <= kMaxDigits) {
        result = DecimalValue(runA) - DecimalValue(runB);
    } else {
        // Longer numbers do not fit the difference: only their order is told.
        result = CompareDigitRuns(runA, runB);
    }
    if (result != 0)
        return result;
    // The rest is ordered as text, not by number: for "11.9" and "11.24" the comparison is of ".9"
    // with ".24", and "11.9" comes out higher.
    return strcasecmp(std::string(ta.substr(digitsA)).c_str(),
                      std::string(tb.substr(digitsB)).c_str());
}

int compareSQLVersion(const std::string& a, const std::string& b) {
    if (a == b)
        return 0;
    size_t posA = 0;
    size_t posB = 0;
    // The position may equal the size, so an empty text or a trailing dot still yields one empty
    // part, read as 0. After the last part the position is size + 1, which ends the loop.
    while (posA <= a.size() && posB <= b.size()) {
        const size_t endA = std::min(a.find('.', posA), a.size());
        const size_t endB = std::min(b.find('.', posB), b.size());
        // Parts compare as numbers: "15.0.2" against "15.0.10" ties on 15 and 0, then 2 is below
        // 10 and the result is -1. Text after the digits of a part is ignored, so "4a" equals "4".
        const int partA = DecimalValue(std::string_view(a).substr(posA, endA - posA));
        const int partB = DecimalValue(std::string_view(b).substr(posB, endB - posB));
        if (partA != partB)
            return partA > partB ? 1 : -1;
        posA = endA + 1;
        posB = endB + 1;
    }
    return 0;
}
