// What the frame reader's fuzz target does with one input: reads it as a byte stream of frames,
// peeking and taking each, and decodes every payload the session layer itself interprets.
// Nothing it does may crash, hang or read out of bounds, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/CQdsFileReceiver.h"
#include "platform/net/frame/CQdsFrameReader.h"
#include "platform/net/frame/QdsControlIds.h"
#include "platform/net/frame/QdsPayloads.h"
#include "tests/platform/net/MemoryStream.h"

namespace nettest {

inline void FuzzFrames(const uint8_t* data, std::size_t size) {
    MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    qds::CQdsFrameReader reader(stream);
    const auto deadline = qds::QdsDeadline::In(std::chrono::seconds(1));
    for (int i = 0; i < 64; ++i) {
        const qds::QdsFrame* peeked = nullptr;
        if (reader.Peek(deadline, &peeked).IsError())
            return;
        qds::QdsFrame frame;
        if (reader.Next(deadline, frame).IsError())
            return;
        if (frame.header.kind != peeked->header.kind)
            __builtin_trap();  // peek must not consume
        switch (frame.header.kind) {
            case qds::QdsFrameKind::Attach: {
                qds::QdsAttachRequest attach;
                qds::DecodeAttachRequest(frame.payload, attach);
                break;
            }
            case qds::QdsFrameKind::File: {
                qds::QdsFileBegin begin;
                qds::QdsFileEnd end;
                if (qds::DecodeFileBegin(frame.payload, begin).IsSuccess()) {
                    std::vector<std::string> folders;
                    qds::ConfinedFolders("/srv/root", begin.destFolder, begin.fileName, folders);
                }
                qds::DecodeFileEnd(frame.payload, end);
                break;
            }
            default: {
                uint32_t status = 0;
                if (qds::IsQdsControlId(frame.header.type))
                    qds::DecodeAbortStatus(frame.payload, status);
                break;
            }
        }
    }
}

}  // namespace nettest
