// How much one transfer into the cache may write, decided before its first byte. A source that
// sends without end, or lies about a file's size, must not fill the disk: every fetch is bounded.
//   - A file whose list gives its size is bounded by that size, whatever the source says.
//   - Any other file is bounded by the size the source tells when asked (IMediaAccess::
//     GetFileSize), which may not pass the limit of the settings (tNetworkTransferSettings::
//     maxUnlistedFileBytes): a file the source says is larger is refused before any byte of it
//     is fetched. Here a source that cannot or will not tell the size is not trusted to end the
//     transfer either: the file is refused with the reason. (The component check, whose lists
//     name the files, bounds such a file by the limit instead.)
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
// (the size the file's list gives), else the size the source tells when it is `limit` or less.
// 0; PATCH_STATUS_FILE_ERROR for a told size above `limit`; or the status of the source's answer
// when it tells no size (PATCH_STATUS_UNSUPPORTED for a source that cannot). The reason of a
// refusal is logged naming the file.
uint32_t TransferBound(IMediaAccess& access, const std::string& remote, int64_t listed,
                       uint64_t limit, IPatchEvent& event, uint64_t& maxBytes);

// Logs that the source tells more bytes for `remote` than `limit` lets a file whose list gives
// no size have.
void LogOverLimit(IPatchEvent& event, const std::string& remote, uint64_t told, uint64_t limit);

}  // namespace retrieval
}  // namespace nPatchDownload
