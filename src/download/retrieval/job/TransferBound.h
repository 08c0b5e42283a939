// How much one transfer into the cache may write, decided before its first byte. A source that
// sends without end must not fill the disk: every fetch is bounded.
//   - A file whose list gives its size is bounded by that size.
//   - Any other file is bounded by the size the source tells when asked (IMediaAccess::
//     GetFileSize), as the component check bounds the files it leaves pending. A source that
//     cannot or will not tell it is not trusted to end the transfer either: the file is refused
//     with the reason, never fetched without a bound.
//   - Lists and configurations the source publishes are bounded by kMaxListBytes (their sizes are
//     nowhere listed, and no honest one comes near it).
#pragma once

#include <cstdint>
#include <string>

namespace nPatchDownload {

class IMediaAccess;
class IPatchEvent;

namespace retrieval {

// The largest list or configuration taken from a source.
inline constexpr uint64_t kMaxListBytes = 64ull << 20;

// The most the transfer of `remote` may write, into `maxBytes`: `listed` when it is 0 or more
// (the size the file's list gives), else the size the source tells. 0, or the status of the
// source's answer when it tells no size (PATCH_STATUS_UNSUPPORTED for a source that cannot), the
// reason logged naming the file.
uint32_t TransferBound(IMediaAccess& access, const std::string& remote, int64_t listed,
                       IPatchEvent& event, uint64_t& maxBytes);

}  // namespace retrieval
}  // namespace nPatchDownload
