/*
 * Turns session records into payload bytes and back. An encoder appends its fields through a
 * CQdsWireWriter, and the matching decoder takes them in the same order through a CQdsWireReader,
 * so a changed field must change on both sides at the same place. The record decoders fill a local
 * record and hand it over only once the whole payload has been accepted.
 */
#include "platform/net/frame/QdsPayloads.h"

#include "platform/net/frame/QdsErrorCodes.h"
#include "platform/net/frame/QdsWire.h"

namespace platform::net {
namespace {

// Attach and file-begin payloads start with their version. A decoder accepts that one value only,
// so raising it cuts off peers that still send the old layout.
constexpr uint16_t kAttachVersion = 1;
constexpr uint16_t kFileVersion = 1;

QdsStatus Malformed(const char* what) {
    return QdsStatus::Error(QDS_E_PROTOCOL, std::string("malformed ") + what + " payload");
}

}  // namespace

std::string EncodeAttachRequest(const QdsAttachRequest& request) {
    CQdsWireWriter w;
    w.PutU16(kAttachVersion);
    w.PutText(request.library);
    w.PutText(request.entry);
    w.PutText(request.machine);
    w.PutU64(request.reserved);
    w.PutU16(request.port);
    w.PutU16(request.altPort);
    return w.Take();
}

QdsStatus DecodeAttachRequest(std::string_view payload, QdsAttachRequest& out) {
    CQdsWireReader r(payload);
    uint16_t version = 0;
    QdsAttachRequest request;
    // The chain stops at the first field that fails, and AtEnd comes last to catch trailing bytes.
    // With three empty texts the payload is 2 + 3*4 + 8 + 2 + 2 = 26 bytes; a 27th byte makes it
    // malformed.
    if (!r.GetU16(version) || version != kAttachVersion ||
        !r.GetText(request.library, kQdsMaxAttachName) ||
        !r.GetText(request.entry, kQdsMaxAttachName) ||
        !r.GetText(request.machine, kQdsMaxPathText) || !r.GetU64(request.reserved) ||
        !r.GetU16(request.port) || !r.GetU16(request.altPort) || !r.AtEnd())
        return Malformed("attach");
    out = std::move(request);
    return QdsStatus::Success();
}

std::string EncodeFileBegin(const QdsFileBegin& begin) {
    CQdsWireWriter w;
    w.PutU16(kFileVersion);
    w.PutText(begin.destFolder);
    w.PutText(begin.fileName);
    w.PutU64(begin.size);
    w.PutU32(begin.fileKind);
    w.PutU32(begin.method);
    w.PutU32(begin.mode);
    w.PutText(begin.user);
    w.PutU64(begin.jobId);
    return w.Take();
}

QdsStatus DecodeFileBegin(std::string_view payload, QdsFileBegin& out) {
    CQdsWireReader r(payload);
    uint16_t version = 0;
    QdsFileBegin begin;
    if (!r.GetU16(version) || version != kFileVersion ||
        !r.GetText(begin.destFolder, kQdsMaxPathText) ||
        !r.GetText(begin.fileName, kQdsMaxPathText) || !r.GetU64(begin.size) ||
        !r.GetU32(begin.fileKind) || !r.GetU32(begin.method) || !r.GetU32(begin.mode) ||
        !r.GetText(begin.user, kQdsMaxPathText) || !r.GetU64(begin.jobId) || !r.AtEnd())
        return Malformed("file push");
    out = std::move(begin);
    return QdsStatus::Success();
}

std::string EncodeFileEnd(const QdsFileEnd& end) {
    CQdsWireWriter w;
    w.PutU64(end.size);
    w.PutU32(end.crc32);
    return w.Take();
}

QdsStatus DecodeFileEnd(std::string_view payload, QdsFileEnd& out) {
    CQdsWireReader r(payload);
    QdsFileEnd end;
    // This payload has no version: it is exactly 8 + 4 = 12 bytes.
    if (!r.GetU64(end.size) || !r.GetU32(end.crc32) || !r.AtEnd())
        return Malformed("file end");
    out = end;
    return QdsStatus::Success();
}

std::string EncodeAbortStatus(uint32_t status) {
    CQdsWireWriter w;
    w.PutU32(status);
    return w.Take();
}

QdsStatus DecodeAbortStatus(std::string_view payload, uint32_t& status) {
    if (payload.empty()) {  // an abort without a status counts as status 0
        status = 0;
        return QdsStatus::Success();
    }
    CQdsWireReader r(payload);
    // A payload that isn't empty must be exactly 4 bytes. With 5 bytes status is already set when
    // AtEnd fails, so callers may use it only on success.
    if (!r.GetU32(status) || !r.AtEnd())
        return Malformed("abort");
    return QdsStatus::Success();
}

}  // namespace platform::net
