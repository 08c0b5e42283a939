// Where a session goes: the host text callers pass to an attach, taken apart.
//
// Accepted forms:
//   "host"                      the host on the default port
//   "host:port", "[v6addr]:port"
//   "host*client*port"          a client's mangled network host name (the suite's
//                                DemangleHostName form): its host, its client name and its
//                                session port (client name and port may be missing)
// The host part is a name or a literal address; it is never empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

constexpr uint16_t kQdsDefaultPort = 8400;

struct QdsAddress {
    std::string host;
    uint16_t port = kQdsDefaultPort;
};

QdsStatus ParseQdsAddress(std::string_view text, QdsAddress& out);

}  // namespace platform::net
