// The library entries that sessions attach to.
#pragma once

namespace platform::net {

// A client's or a remote cache's update library, which the update server attaches to.
constexpr const char* kQdsClientLibrary = "sLNPATCHUPDATECLIENT";
constexpr const char* kQdsClientEntry = "sLPUPDATEPATCHES";

// The host's update server, which clients attach to with their requests.
constexpr const char* kQdsServerLibrary = "updatepatches";
constexpr const char* kQdsServerEntry = "RemoteSPUpdateMessageHandler";

}  // namespace platform::net
