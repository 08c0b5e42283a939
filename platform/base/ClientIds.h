// Client ids every part of the system shares.
#pragma once

namespace platform::base {

// The central server's own client: its own software cache (the central cache), its update
// service and its rows in the client tables are kept under this id. Every other client id is a
// client or a remote cache.
inline constexpr int kCentralServerClientId = 2;

}  // namespace platform::base
