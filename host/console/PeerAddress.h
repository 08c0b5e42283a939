// A peer's address on the command line, for commands that reach a client or a remote cache at an
// address other than the one the database records for it.
#pragma once

#include <string>

namespace host {

// "HOST:PORT" or "[HOST]:PORT" into the host and the port text; false when it is neither.
bool SplitPeer(const std::string& text, std::string& hostName, std::string& port);

}  // namespace host
