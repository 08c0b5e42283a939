// The session handlers of upd-host serve.
#pragma once

#include <cstdint>

#include "platform/net/CQdsSessionServer.h"

class CQdNetwork;

namespace host {

// The update library's request entry, looked up by its exported name; null while the library
// does not have it.
platform::net::QdsSessionHandler FindUpdateServerEntry();

// Serves a session without the update library: answers the end-of-conversation and abort
// messages and ends the session on anything else, logging what it did.
bool ServeEndOfConversation(CQdNetwork* session, uint64_t jobId);

}  // namespace host
