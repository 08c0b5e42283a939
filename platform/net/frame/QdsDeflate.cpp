#include "platform/net/frame/QdsDeflate.h"

#include <zlib.h>

#include <algorithm>

#include "platform/net/frame/QdsErrorCodes.h"

namespace platform::net {
namespace {

// The most bytes deflate can make of one input byte (a long run of one byte value), with room for
// the stream's own header and trailer.
constexpr std::size_t kMaxInflateRatio = 1032;
constexpr std::size_t kInflateSlack = 1024;

}  // namespace

bool DeflatePayload(std::string_view plain, std::string& out) {
    uLongf bound = compressBound(static_cast<uLong>(plain.size()));
    out.resize(bound);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                  reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    out.resize(bound);
    return out.size() < plain.size();
}

QdsStatus InflatePayload(std::string_view packed, std::size_t maxSize, std::string& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return QdsStatus::Error(QDS_E_PROTOCOL, "cannot start inflate");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    // The whole output is reserved at once: growing by doubling would hold the old and the new
    // buffer together and leave the old ones with the allocator, memory the caller's `maxSize`
    // does not account for. Pages are only touched as they are written.
    out.clear();
    out.reserve(std::min(maxSize, packed.size() * kMaxInflateRatio + kInflateSlack));
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const std::size_t produced = sizeof chunk - zs.avail_out;
        if (out.size() + produced > maxSize) {
            inflateEnd(&zs);
            return QdsStatus::Error(QDS_E_PROTOCOL, "deflated payload grows beyond the frame cap");
        }
        out.append(chunk, produced);
        if (rc == Z_OK && zs.avail_in == 0 && produced < sizeof chunk) {
            rc = Z_BUF_ERROR;  // input ended before the stream did
            break;
        }
    }
    const bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!complete)
        return QdsStatus::Error(QDS_E_PROTOCOL, "corrupt deflated payload");
    return QdsStatus::Success();
}

}  // namespace platform::net
