// The peer as a remote software cache carrying out the central server's sync request (operation
// SyncCacheNew): its cache folder is brought in step with the central cache that the request
// names, scope by scope (a release's media, one feature release of it, the appliance media, the
// additional sync media), when that central cache is a folder readable on this machine. A release
// entry that names OSes covers the files of those OSes only (the central server sends one request
// per service pack and OS, side by side); one that names none covers its whole folder, and one that
// names an OS this cache does not know is refused. Files that
// differ or are missing are copied, files of the scope the central cache no longer holds are
// deleted, and the reply carries how many of each, each file counted once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace UpdatePatches {
class CacheOpReq;
class CacheSyncRsp;
}  // namespace UpdatePatches

namespace peer {

// Release entries one request may list, repeated ones counted: a central server lists each
// release and feature release once, a few dozen at most; a list far longer is no request of one,
// and is refused with the reason.
inline constexpr std::size_t kMaxReleaseEntries = 256;

// Answers one sync request for the cache folder `root`: error code 0 with the counts of files
// sent and deleted, or error code 1 and the reason (nothing changed when the request is refused
// before the first copy). `summary` says in one line what was done.
void AnswerSyncRequest(const UpdatePatches::CacheOpReq& request, const std::filesystem::path& root,
                       UpdatePatches::CacheSyncRsp& reply, std::string& summary);

// What the same request would copy and delete, without changing anything. False when the
// request names no central cache readable here (or would be refused).
bool CountSyncRequest(const UpdatePatches::CacheOpReq& request, const std::filesystem::path& root,
                      uint64_t& toSend, uint64_t& toDelete);

}  // namespace peer
