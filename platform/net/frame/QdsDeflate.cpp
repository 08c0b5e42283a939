#include "platform/net/frame/QdsDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/frame/QdsFrame.h"

namespace platform::net {
namespace {

// The most bytes deflate can make of one input byte (a long run of one byte value), with room for
// the stream's own header and trailer.
constexpr std::size_t kMaxInflateRatio = 1032;
constexpr std::size_t kInflateSlack = 1024;
constexpr std::size_t kZlibChunk = 64 * 1024;  // what zlib makes between two hand-overs

// Inflates `packed` and hands what it makes to `sink` a chunk at a time, at most `maxSize` bytes
// in all.
template <typename Sink>
QdsStatus InflateInto(std::span<const std::string> packed, std::size_t maxSize, bool* beyondMax,
                      Sink&& sink) {
    if (beyondMax != nullptr)
        *beyondMax = false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return QdsStatus::Error(QDS_E_PROTOCOL, "cannot start inflate");
    std::size_t nextPiece = 0;  // pieces are at most a frame's size, far below a uInt's range
    const auto feed = [&] {
        while (zs.avail_in == 0 && nextPiece < packed.size()) {
            const std::string& piece = packed[nextPiece++];
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            zs.avail_in = static_cast<uInt>(piece.size());
        }
        return zs.avail_in > 0;
    };
    char chunk[kZlibChunk];
    std::size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        feed();
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const std::size_t produced = sizeof chunk - zs.avail_out;
        if (produced > maxSize - total) {
            inflateEnd(&zs);
            if (beyondMax != nullptr)
                *beyondMax = true;
            return QdsStatus::Error(QDS_E_PROTOCOL, "deflated payload grows beyond the frame cap");
        }
        sink(chunk, produced);
        total += produced;
        if (rc == Z_OK && !feed() && produced < sizeof chunk) {
            rc = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    const bool complete = rc == Z_STREAM_END && !feed();
    inflateEnd(&zs);
    if (!complete)
        return QdsStatus::Error(QDS_E_PROTOCOL, "corrupt deflated payload");
    return QdsStatus::Success();
}

}  // namespace

bool DeflatePayload(std::string_view plain, std::string& out) {
    // Compressed a chunk at a time into `out`, which grows with what deflate makes: the most
    // deflate could make of the whole payload is never reserved, and compressing stops as soon
    // as it is no longer smaller.
    out.clear();
    const std::size_t plainSize = plain.size();
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        return false;
    char chunk[kZlibChunk];
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.avail_in == 0 && !plain.empty()) {
            const std::size_t take = std::min<std::size_t>(plain.size(), UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
            zs.avail_in = static_cast<uInt>(take);
            plain.remove_prefix(take);
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = deflate(&zs, plain.empty() ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - zs.avail_out;
        if (rc == Z_STREAM_ERROR || out.size() + produced >= plainSize)
            rc = Z_STREAM_ERROR;
        else
            out.append(chunk, produced);
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        out.clear();
        return false;
    }
    return true;
}

std::size_t InflatedBound(std::size_t packedSize) {
    const std::size_t cap = kQdsMaxFramePayload;
    return packedSize >= (cap - kInflateSlack) / kMaxInflateRatio
               ? cap
               : std::min(cap, packedSize * kMaxInflateRatio + kInflateSlack);
}

QdsStatus InflatePayload(std::span<const std::string> packed, std::size_t maxSize, std::string& out,
                         bool* beyondMax) {
    // The whole output is reserved at once: growing by doubling would hold the old and the new
    // buffer together and leave the old ones with the allocator, memory the caller's `maxSize`
    // does not account for. Pages are only touched as they are written.
    std::size_t packedSize = 0;
    for (const auto& piece : packed) packedSize += piece.size();
    out.clear();
    out.reserve(std::min(maxSize, InflatedBound(packedSize)));
    return InflateInto(packed, maxSize, beyondMax,
                       [&](const char* data, std::size_t size) { out.append(data, size); });
}

QdsStatus InflatedSize(std::span<const std::string> packed, std::size_t maxSize, std::size_t& size,
                       bool* beyondMax) {
    size = 0;
    return InflateInto(packed, maxSize, beyondMax, [&](const char*, std::size_t n) { size += n; });
}

}  // namespace platform::net
