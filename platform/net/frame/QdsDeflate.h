// zlib compression of frame payloads, for sessions that ask for data compression. Inflating is
// capped so that a small frame cannot grow beyond the frame size cap.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

// False when compression failed or would not make the payload smaller.
bool DeflatePayload(std::string_view plain, std::string& out);
QdsStatus InflatePayload(std::string_view packed, std::size_t maxSize, std::string& out);

}  // namespace platform::net
