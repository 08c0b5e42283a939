/*
 * Rebuilds a comma-separated list with ", " between its items, dropping blank ones.
 */
#include "host/console/ListText.h"

namespace host {

std::string ListText(const std::string& stored) {
    std::string text;
    std::size_t start = 0;
    // A closing comma in "11,22," yields one last empty item at start 6, which is skipped.
    while (start <= stored.size()) {
        std::size_t comma = stored.find(',', start);
        if (comma == std::string::npos)
            comma = stored.size();
        const std::string item = stored.substr(start, comma - start);
        if (item.find_first_not_of(' ') != std::string::npos)
            text += (text.empty() ? "" : ", ") + item;
        start = comma + 1;
    }
    return text;
}

}  // namespace host
