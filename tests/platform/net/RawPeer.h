// A peer that speaks TLS with a valid certificate but writes whatever bytes a test wants, to
// check how the receiving side copes with broken frames.
#pragma once

#include <memory>
#include <string>

#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/tls/CQdsTlsChannel.h"
#include "platform/net/frame/QdsPayloads.h"

namespace nettest {

class RawPeer {
  public:
    RawPeer(std::shared_ptr<qds::CQdsTlsContext> tls, uint16_t port) {
        m_status =
            qds::CQdsTlsChannel::Connect(std::move(tls), "127.0.0.1", port, Soon(), m_channel);
    }

    static qds::QdsDeadline Soon() { return qds::QdsDeadline::In(std::chrono::seconds(10)); }

    // Sends a proper attach and reads the answer; true when the peer accepted it.
    bool Attach(const std::string& library, const std::string& entry) {
        if (!m_channel)
            return false;
        qds::QdsAttachRequest request;
        request.library = library;
        request.entry = entry;
        qds::QdsFrameHeader header;
        header.kind = qds::QdsFrameKind::Attach;
        header.type = qds::QDS_ATTACH_LIBRARY;
        if (qds::WriteFrame(*m_channel, header, qds::EncodeAttachRequest(request), false, Soon())
                .IsError())
            return false;
        qds::CQdsFrameReader reader(*m_channel);
        qds::QdsFrame answer;
        return reader.Next(Soon(), answer).IsSuccess() &&
               answer.header.kind == qds::QdsFrameKind::Status && answer.header.type == 0;
    }

    qds::QdsStatus Write(const std::string& bytes) {
        if (!m_channel)
            return m_status;
        return m_channel->WriteAll(bytes, {}, Soon());
    }

    qds::CQdsTlsChannel* Channel() { return m_channel.get(); }
    const qds::QdsStatus& ConnectStatus() const { return m_status; }

  private:
    qds::QdsStatus m_status;
    std::unique_ptr<qds::CQdsTlsChannel> m_channel;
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
