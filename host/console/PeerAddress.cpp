/*
 * Splits a peer address with one pattern, then checks the port's range.
 */
#include "host/console/PeerAddress.h"

#include <regex>

namespace host {

bool SplitPeer(const std::string& text, std::string& hostName, std::string& port) {
    // A host without brackets cannot hold ':', so an IPv6 address needs them, as in "[::1]:80".
    static const std::regex form(R"(^(\[[^\]]+\]|[^:\[\]*]+):([0-9]{1,5})$)");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return false;
    hostName = match[1].str();
    if (hostName.front() == '[')
        hostName = hostName.substr(1, hostName.size() - 2);
    port = match[2].str();
    const unsigned long value = std::stoul(port);
    return value >= 1 && value <= 65535;
}

}  // namespace host
