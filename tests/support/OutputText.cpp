/*
 * Plain line and substring helpers, in which LineWith builds on Lines and Has.
 */
#include "tests/support/OutputText.h"

#include <sstream>

namespace testsupport {

std::string Trimmed(std::string text) {
    // For text that is empty or all newlines the search gives npos, and npos + 1 wraps to 0, so
    // everything is erased.
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

std::string LineWith(const std::string& text, const std::string& what) {
    for (const std::string& line : Lines(text))
        if (Has(line, what))
            return line;
    return "";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
