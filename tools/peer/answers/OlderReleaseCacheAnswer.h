// The peer as an older-release remote cache: answers the central server's legacy remote-cache
// request (0x3C000010, reply 0x3C000011) from what the cache folder really holds, computed by the
// library as an older-release remote cache computes it.
#pragma once

#include <cstdint>
#include <string>

namespace peer {

class RemoteCacheAnswer;

// The reply bytes to one request given as its XDR payload: 0 the cache's contents, 2 the listed
// updates deleted, 3 the INI records of the listed updates, 4 the service packs of the listed
// releases and OSes with their completeness. Other operations and unreadable requests are
// refused in the reply's status and message. False only when no reply could be encoded.
// `summary` says in one line what was answered.
bool AnswerOlderReleaseRequest(const RemoteCacheAnswer& cache, const std::string& payload,
                               uint64_t jobId, std::string& replyBytes, std::string& summary);

// The reply bytes refusing a request unread: status 1, `reason` as the message, no listing.
bool RefuseOlderReleaseRequest(const std::string& reason, std::string& replyBytes,
                               std::string& summary);

}  // namespace peer
