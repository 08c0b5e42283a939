// The session of a peer command that attaches to the host: where the host is, the options that
// say so, and the attach itself.
#pragma once

#include <memory>
#include <string>

#include "cli/HostOptions.h"
#include "platform/net/frame/QdsEntryNames.h"

class CQdNetwork;

namespace peer {

struct Target {
    std::string certs;
    std::string address = "127.0.0.1";
    long long port = 0;
    std::string library = platform::net::kQdsServerLibrary;
    std::string entry = platform::net::kQdsServerEntry;
    long long timeoutSecs = 120;
};

// --certs, --address, --port, --library, --entry and --timeout.
void AddTargetOptions(host::HostOptions& opts, Target& t);

// Attaches to the host over TLS as the client the certificate names; null (with one line on
// standard error that starts with `command`) when it cannot. `ownName`, when given, receives
// that client's name.
std::unique_ptr<CQdNetwork> Connect(const char* command, const Target& t,
                                    std::string* ownName = nullptr);

}  // namespace peer
