// The client's answer to the central server's question for its installed packages (reply
// 0x3C00001A to 0x3C000019): status 0, no error text, and the package entries as the client
// knows them (SIM package ids, or legacy component names for older clients).
#pragma once

#include <string>

namespace peer {

// The reply's XDR bytes for a comma-separated list of entries ("7,9", "" for none; empty entries
// are left out).
std::string InstalledPackagesReply(const std::string& entries);

}  // namespace peer
