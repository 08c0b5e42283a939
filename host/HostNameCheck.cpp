/*
 * Matches the whole name against two patterns compiled once, on the first call; both need at least
 * one character, so an empty name is refused.
 */
#include "host/HostNameCheck.h"

#include <regex>

namespace host {

bool IsUsableHostName(const std::string& name) {
    static const std::regex hostName(
        R"(([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)");
    static const std::regex ipv6(R"([0-9A-Fa-f:.]{2,45})");
    return name.size() <= 253 &&
           (std::regex_match(name, hostName) ||
            (name.find(':') != std::string::npos && std::regex_match(name, ipv6)));
}

}  // namespace host
