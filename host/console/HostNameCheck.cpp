/*
 * Checks command-line text by its form alone, without resolving a name or opening a connection.
 */
#include "host/console/HostNameCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <regex>

namespace host {

bool IsUsableHostName(const std::string& name) {
    // A label has at most 1 + 61 + 1 = 63 characters and neither starts nor ends with '-'; dotted
    // IPv4 addresses match as labels of digits.
    static const std::regex hostName(
        R"(([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)");
    if (name.size() > 253)
        return false;
    if (name.find(':') != std::string::npos) {
        in6_addr address{};
        return inet_pton(AF_INET6, name.c_str(), &address) == 1;
    }
    return std::regex_match(name, hostName);
}

bool ParseSessionPort(const std::string& text, std::optional<int>& port) {
    if (text == "default") {
        port.reset();
        return true;
    }
    // Five digits at most keep std::stoi in range.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(text);
    if (number < 1 || number > 65535)
        return false;
    port = number;
    return true;
}

}  // namespace host
