/*
 * Checks, compares and folds peer names byte by byte, and derives a default one from the machine's
 * host name.
 */
#include "platform/net/tls/QdsPeerName.h"

#include <unistd.h>

#include <climits>

namespace platform::net {
namespace {

// Folds ASCII only, whatever the locale, so the comparison and the map key agree on every machine.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool IsValidQdsPeerName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool SameQdsPeerName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string QdsPeerNameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = Lower(c);
    return key;
}

std::string DefaultQdsHostName() {
    // Zeroed and one byte longer than gethostname may fill, so the name stays terminated even when
    // cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0) {
        std::string shortName(name);
        // "db1.lan" gives "db1"; without a dot, find returns npos and the whole name stays.
        shortName = shortName.substr(0, shortName.find('.'));
        if (IsValidQdsPeerName(shortName))
            return shortName;
    }
    return "central";
}

}  // namespace platform::net
