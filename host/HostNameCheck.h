// Whether a network name given on the command line is one the system can use as a host's address.
#pragma once

#include <string>

namespace host {

// A host name (letters, digits, '-' in dot-separated labels) or an IPv4 or IPv6 address. What the
// system cannot use is refused: '*' separates the parts of a mangled host name, and blanks or
// control characters name no host.
bool IsUsableHostName(const std::string& name);

}  // namespace host
