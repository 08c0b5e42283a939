// zlib compression of frame payloads, for sessions that ask for data compression. Inflating is
// capped so that a small frame cannot grow beyond the frame size cap.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

// False when compression failed or would not make the payload smaller.
bool DeflatePayload(std::string_view plain, std::string& out);

// The most bytes `packedSize` deflated bytes can inflate to, at most the frame cap.
std::size_t InflatedBound(std::size_t packedSize);

// Inflates `packed` (the deflated payload in consecutive pieces) into `out`, reserved once. A
// payload that would grow beyond `maxSize` fails (QDS_E_PROTOCOL) with `*beyondMax` set when given;
// a corrupt or truncated one fails with it cleared.
QdsStatus InflatePayload(std::span<const std::string> packed, std::size_t maxSize, std::string& out,
                         bool* beyondMax = nullptr);
// What InflatePayload would make of `packed`, counted without being kept: `size` is set, or the
// failure is InflatePayload's.
QdsStatus InflatedSize(std::span<const std::string> packed, std::size_t maxSize, std::size_t& size,
                       bool* beyondMax = nullptr);

}  // namespace platform::net
