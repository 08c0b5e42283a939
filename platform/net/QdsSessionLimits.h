// The session layer's own limits, in nominal seconds (scaled by the platform clock), for waits
// whose caller gave no time-out, and for the parts of a session no caller times.
#pragma once

#include <cstddef>

namespace platform::net {

constexpr int kQdsDefaultAttachSecs = 120;  // an attach without a time-out
constexpr int kQdsDefaultReadSecs = 3600;   // a receive without a time-out
constexpr int kQdsDefaultWriteSecs = 600;   // a send without a time-out
constexpr int kQdsFrameBodySecs = 300;      // a frame's payload once its header arrived
constexpr int kQdsCloseMs = 200;  // sending the TLS close notice; the peer's is not awaited longer
constexpr int kQdsDisconnectReplySecs = 120;  // the answer to an end-of-conversation message
constexpr int kQdsServerHandshakeSecs = 10;   // TLS handshake and attach of an accepted session
// How long a session server's worker waits for the next connection before its thread ends.
constexpr int kQdsIdleWorkerSecs = 30;
// Refusals before authentication logged whole per interval; the rest are counted in one line.
constexpr int kQdsLoggedRefusalsPerInterval = 20;
// Queued file pushes sent before the oldest answer is awaited. The answers waiting meanwhile
// (a status frame each, a reason of at most a few KiB) must fit in the socket buffers, or the
// receiver would block on them while the pusher blocks on its data.
constexpr std::size_t kQdsPushWindow = 16;
constexpr int kQdsRefusalIntervalSecs = 60;
// Items all the lists of one XML message received may hold together. The longest lists a peer
// sends are a remote cache's file lists with checksums, a few thousand files per release and
// operating system; far longer lists cost the receiver memory and time for nothing.
constexpr std::size_t kQdsMaxListItems = 200000;

}  // namespace platform::net
