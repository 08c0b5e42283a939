// A peer that speaks TLS with a valid certificate but writes whatever bytes a test wants, to
// check how the receiving side copes with broken frames.
#pragma once

#include <memory>
#include <string>

#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsPayloads.h"
#include "platform/net/tls/CQdsTlsChannel.h"

namespace nettest {

class RawPeer {
  public:
    RawPeer(std::shared_ptr<platform::net::CQdsTlsContext> tls, uint16_t port) {
        m_status = platform::net::CQdsTlsChannel::Connect(std::move(tls), "127.0.0.1", port, Soon(),
                                                          m_channel);
    }

    static platform::net::QdsDeadline Soon() {
        return platform::net::QdsDeadline::In(std::chrono::seconds(10));
    }

    // Sends a proper attach and reads the answer; true when the peer accepted it.
    bool Attach(const std::string& library, const std::string& entry) {
        if (!m_channel)
            return false;
        platform::net::QdsAttachRequest request;
        request.library = library;
        request.entry = entry;
        platform::net::QdsFrameHeader header;
        header.kind = platform::net::QdsFrameKind::Attach;
        header.type = platform::net::QDS_ATTACH_LIBRARY;
        if (platform::net::WriteFrame(*m_channel, header,
                                      platform::net::EncodeAttachRequest(request), false, Soon())
                .IsError())
            return false;
        platform::net::CQdsFrameReader reader(*m_channel);
        platform::net::QdsFrame answer;
        return reader.Next(Soon(), answer).IsSuccess() &&
               answer.header.kind == platform::net::QdsFrameKind::Status && answer.header.type == 0;
    }

    platform::net::QdsStatus Write(const std::string& bytes) {
        if (!m_channel)
            return m_status;
        return m_channel->WriteAll(bytes, {}, Soon());
    }

    platform::net::CQdsTlsChannel* Channel() { return m_channel.get(); }
    const platform::net::QdsStatus& ConnectStatus() const { return m_status; }

  private:
    platform::net::QdsStatus m_status;
    std::unique_ptr<platform::net::CQdsTlsChannel> m_channel;
};

// A frame header with any field values, bypassing the encoder's checks.
inline std::string RawHeader(const char* magic, uint16_t kind, uint16_t flags, uint32_t type,
                             uint32_t length) {
    std::string h(magic, 4);
    auto u16 = [&](uint16_t v) { h += std::string{char(v >> 8), char(v)}; };
    auto u32 = [&](uint32_t v) {
        h += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    u16(kind);
    u16(flags);
    u32(0x3C000000);
    u32(type);
    u32(length);
    return h;
}

}  // namespace nettest
