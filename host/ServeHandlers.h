// The session handler of upd-host serve: the update library's request entry.
#pragma once

#include "platform/net/CQdsSessionServer.h"

namespace host {

// The update library's request entry (RemoteSPUpdateMessageHandler), looked up by its exported
// name as the suite's hosts find it; null when the library does not export it.
platform::net::QdsSessionHandler FindUpdateServerEntry();

}  // namespace host
