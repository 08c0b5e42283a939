// Payloads of the session's own frames: the attach request, the file push's opening and closing
// frames and the abort status. Each decoder accepts exactly its encoder's output and refuses
// anything else (wrong lengths, over-long texts, trailing bytes) with QDS_E_PROTOCOL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/frame/QdsStatus.h"

namespace platform::net {

constexpr std::size_t kQdsMaxAttachName = 256;      // library and entry names
constexpr std::size_t kQdsMaxPathText = 1023;       // folder and file names of a push
constexpr std::size_t kQdsMaxStatusText = 4096;     // reason text of a status frame
constexpr std::size_t kQdsFileChunk = 1024 * 1024;  // data bytes per file frame

// Frame kind 3: which handler the session is for.
struct QdsAttachRequest {
    std::string library;  // "sLNPATCHUPDATECLIENT", or empty for a port attach
    std::string entry;    // "sLPUPDATEPATCHES"
    std::string machine;  // the attaching machine's name as it gives it (for logs only)
    uint64_t reserved = 0;
    uint16_t port = 0;  // the session port asked for by a port attach
    uint16_t altPort = 0;
};

// Frame kind 4, QDS_FILE_BEGIN: where the file goes and what it is.
struct QdsFileBegin {
    std::string destFolder;  // below the receiver's root
    std::string fileName;    // one plain name
    uint64_t size = 0;
    uint32_t fileKind = 0;
    uint32_t method = 0;  // 1 session push, 8 rsync (carried out as a session push)
    uint32_t mode = 0644;
    std::string user;  // for the receiver's log; a password never travels
    uint64_t jobId = 0;
};

// Frame kind 4, QDS_FILE_END: lets the receiver check it got every byte intact.
struct QdsFileEnd {
    uint64_t size = 0;
    uint32_t crc32 = 0;  // zlib CRC-32 of the file's bytes
};

std::string EncodeAttachRequest(const QdsAttachRequest& request);
QdsStatus DecodeAttachRequest(std::string_view payload, QdsAttachRequest& out);

std::string EncodeFileBegin(const QdsFileBegin& begin);
QdsStatus DecodeFileBegin(std::string_view payload, QdsFileBegin& out);

std::string EncodeFileEnd(const QdsFileEnd& end);
QdsStatus DecodeFileEnd(std::string_view payload, QdsFileEnd& out);

// The abort message's payload: the status the aborting side gives.
std::string EncodeAbortStatus(uint32_t status);
QdsStatus DecodeAbortStatus(std::string_view payload, uint32_t& status);

}  // namespace platform::net
