// The order of two lists of additional updates by their highest numbered update. Diagnostic
// updates (names with letters) carry no number and take no part.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "src/server/QDPatchesUpdateDBServer.h"

namespace {

// Compares two texts of decimal digits as numbers of any length: leading zeros do not count.
int CompareDigits(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The highest numbered update of the list; empty when it has none.
std::string_view HighestNumbered(const std::vector<std::string>& names) {
    std::string_view highest;
    bool any = false;
    for (const std::string& name : names) {
        if (name.empty() || CQDPatchesUpdateDBServer::isDiagUpdate(name))
            continue;
        if (!any || CompareDigits(name, highest) > 0)
            highest = name;
        any = true;
    }
    return highest;
}

}  // namespace

int CQDPatchesUpdateDBServer::compareAdditionalUpdates(const std::vector<std::string>& left,
                                                       const std::vector<std::string>& right) {
    const std::string_view a = HighestNumbered(left);
    const std::string_view b = HighestNumbered(right);
    if (a.empty() || b.empty()) {
        // A list without numbered updates counts as -1, below every numbered one.
        if (a.empty() && b.empty())
            return 0;
        return a.empty() ? -1 : 1;
    }
    return CompareDigits(a, b);
}

bool CQDPatchesUpdateDBServer::isDiagUpdate(const std::string& name) {
    return name.find_first_not_of("0123456789") != std::string::npos;
}
