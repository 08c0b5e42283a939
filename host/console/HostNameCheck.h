// Whether a network name or session port given on the command line is one the system can use as
// a host's address.
#pragma once

#include <optional>
#include <string>

namespace host {

// A host name (letters, digits, '-' in dot-separated labels) or an IPv4 or IPv6 address (an IPv6
// address as inet_pton reads it). What the system cannot use is refused: '*' separates the parts
// of a mangled host name, and blanks or control characters name no host.
bool IsUsableHostName(const std::string& name);

// A session port: a number from 1 to 65535, or "default" (the system's own port), which leaves
// `port` empty. False, with `port` unchanged, for anything else (the empty text included).
bool ParseSessionPort(const std::string& text, std::optional<int>& port);

}  // namespace host
