/*
 * Splits and builds mangled host names, with '*' between host, client name and port; what
 * MangleHostName builds from a nonempty host and a valid port, DemangleHostName takes apart again.
 */
#include "platform/suite/clients/DemangleHostName.h"

#include <vector>

#include "platform/db/statement/DBValue.h"

bool DemangleHostName(const std::string& mangled, std::string& hostName, std::string& clientName,
                      unsigned& port) {
    // The outputs are cleared before the input is read, so mangled must not be the same string as
    // either of them.
    hostName.clear();
    clientName.clear();
    port = 0;
    // Starting with one empty part makes parts[0] valid even for empty input. Empty middle parts
    // are kept: "h1**8400" gives host "h1", no client name and port 8400.
    std::vector<std::string> parts(1);
    for (char c : mangled) {
        if (c == '*') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() > 3 || parts[0].empty())
        return false;
    if (parts.size() == 3) {
        int64_t n = 0;
        if (!platform::db::ParseInt64(parts[2], &n) || n < 1 || n > 65535)
            return false;
        port = static_cast<unsigned>(n);
    }
    hostName = parts[0];
    if (parts.size() > 1)
        clientName = parts[1];
    return true;
}

bool DemangleHostName(const std::string& mangled, std::string& hostName, std::string& clientName) {
    unsigned port = 0;
    // The port is still checked before it is dropped, so "h1*c1*0" fails here too.
    return DemangleHostName(mangled, hostName, clientName, port);
}

std::string MangleHostName(const std::string& hostName, const std::string& clientName,
                           unsigned port) {
    std::string out = hostName;
    // A port without a client name still needs both separators, otherwise the port would be read
    // back as the client name.
    if (!clientName.empty() || port != 0)
        out += "*" + clientName;
    if (port != 0)
        out += "*" + std::to_string(port);
    return out;
}
