// A duplex byte stream with deadlines: the TLS channel in production, a memory buffer in the
// frame reader's fuzz target and tests.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/net/QdsDeadline.h"
#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

class CQdsByteStream {
  public:
    virtual ~CQdsByteStream() = default;

    // Reads exactly `size` bytes before the deadline. A peer that closes first gives
    // QDS_E_CONNECTION_LOST; a deadline that runs out gives QDS_E_TIMEOUT with timedOut set.
    virtual QdsStatus ReadExact(void* buffer, std::size_t size, QdsDeadline deadline) = 0;
    // Writes both parts, in order, before the deadline.
    virtual QdsStatus WriteAll(std::string_view first, std::string_view second,
                               QdsDeadline deadline) = 0;
};

}  // namespace platform::net
