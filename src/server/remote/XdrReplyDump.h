// The debug copy of a remote cache's listing reply: written only when the "UpdateFlags" switch
// "nDumpRemoteCacheReply" is set, as "xdr_server.txt" in the home's log folder. The file is made
// afresh for each reply (an older one, or a link in its place, is removed first, never followed)
// with mode 0600, since a listing names the remote cache's contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class EvDebug;
class qdsDatabuf_v2;

namespace upd::server::remote {

// The file the copy goes to; empty without an instance home.
std::filesystem::path XdrReplyDumpPath();
// Writes the reply held in the buffer (its record in XDR form) when the switch is set. Problems
// are logged and never fail the exchange.
void DumpXdrReply(const qdsDatabuf_v2& reply, EvDebug& log, long jobId);

}  // namespace upd::server::remote
