// What the frame reader's fuzz target does with one input: reads it as a byte stream of frames,
// peeking and taking each, and decodes every payload the session layer itself interprets; then
// reads it again as a file receiver does, file data handed on in pieces.
// Nothing it does may crash, hang or read out of bounds, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/CQdsFileReceiver.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsPayloads.h"
#include "tests/platform/net/MemoryStream.h"

namespace nettest {

inline void FuzzStreamedFrames(const uint8_t* data, std::size_t size) {
    MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    platform::net::CQdsFrameReader reader(stream);
    const auto deadline = platform::net::QdsDeadline::In(std::chrono::seconds(1));
    for (int i = 0; i < 64; ++i) {
        std::size_t handed = 0;
        platform::net::QdsFrame frame;
        if (reader
                .NextStreamed(
                    deadline, platform::net::QdsFrameKind::File, platform::net::QDS_FILE_DATA,
                    [&](std::string_view piece) { handed += piece.size(); }, frame)
                .IsError())
            return;
        const bool data = frame.header.kind == platform::net::QdsFrameKind::File &&
                          frame.header.type == platform::net::QDS_FILE_DATA;
        if (data && (handed != frame.header.length || !frame.payload.empty()))
            __builtin_trap();  // every byte of the data handed on, none kept
        if (!data && handed != 0)
            __builtin_trap();
    }
}

inline void FuzzFrames(const uint8_t* data, std::size_t size) {
    FuzzStreamedFrames(data, size);
    MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    platform::net::CQdsFrameReader reader(stream);
    const auto deadline = platform::net::QdsDeadline::In(std::chrono::seconds(1));
    for (int i = 0; i < 64; ++i) {
        const platform::net::QdsFrame* peeked = nullptr;
        if (reader.Peek(deadline, &peeked).IsError())
            return;
        platform::net::QdsFrame frame;
        if (reader.Next(deadline, frame).IsError())
            return;
        if (frame.header.kind != peeked->header.kind)
            __builtin_trap();  // peek must not consume
        switch (frame.header.kind) {
            case platform::net::QdsFrameKind::Attach: {
                platform::net::QdsAttachRequest attach;
                platform::net::DecodeAttachRequest(frame.payload, attach);
                break;
            }
            case platform::net::QdsFrameKind::File: {
                platform::net::QdsFileBegin begin;
                platform::net::QdsFileEnd end;
                if (platform::net::DecodeFileBegin(frame.payload, begin).IsSuccess()) {
                    std::vector<std::string> folders;
                    platform::net::ConfinedFolders("/srv/root", begin.destFolder, begin.fileName,
                                                   folders);
                }
                platform::net::DecodeFileEnd(frame.payload, end);
                break;
            }
            default: {
                uint32_t status = 0;
                if (platform::net::IsQdsControlId(frame.header.type))
                    platform::net::DecodeAbortStatus(frame.payload, status);
                break;
            }
        }
    }
}

}  // namespace nettest
