// A byte stream over memory for frame-level tests: reads take from a fixed input, writes append
// to an output. Running out of input counts as the peer closing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/net/frame/CQdsByteStream.h"
#include "platform/net/frame/QdsErrorCodes.h"

namespace nettest {

class MemoryStream : public platform::net::CQdsByteStream {
  public:
    explicit MemoryStream(std::string input = {}) : m_input(std::move(input)) {}

    platform::net::QdsStatus ReadExact(void* buffer, std::size_t size,
                                       platform::net::QdsDeadline) override {
        if (m_input.size() - m_pos < size) {
            m_pos = m_input.size();
            return platform::net::QdsStatus::Error(platform::net::QDS_E_CONNECTION_LOST,
                                                   "end of input");
        }
        std::memcpy(buffer, m_input.data() + m_pos, size);
        m_pos += size;
        return platform::net::QdsStatus::Success();
    }
    platform::net::QdsStatus WriteAll(std::string_view first, std::string_view second,
                                      platform::net::QdsDeadline) override {
        m_output.append(first);
        m_output.append(second);
        return platform::net::QdsStatus::Success();
    }

    const std::string& Output() const { return m_output; }
    std::size_t Consumed() const { return m_pos; }

  private:
    std::string m_input;
    std::size_t m_pos = 0;
    std::string m_output;
};

}  // namespace nettest
