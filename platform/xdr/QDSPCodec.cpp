/*
 * Converts records to XDR bytes and back by looking the message id up in one static table, which
 * supplies the filter and the struct size. Encoding, decoding and freeing share one routine that
 * runs the filter over a memory stream, and differ in the stream operation they pass. Encoding
 * retries with a larger buffer until the record fits, while decoding makes one pass and must use
 * up its input. A failing filter either names a fault or leaves it null, and the callers pick
 * their status or log text by that difference.
 */
#include "platform/xdr/QDSPCodec.h"

#include <cstring>

#include "platform/xdr/QDSPFilters.h"
#include "platform/xdr/XdrLog.h"
#include "platform/xdr/XdrPrimitives.h"

namespace {

// Restores the record's type, so the table can hold one pointer type without calling a filter
// through a mismatched function type, which would be undefined behaviour.
template <class T, bool_t (*F)(XDR*, T*)>
bool_t Thunk(XDR* xdrs, void* record) {
    return F(xdrs, static_cast<T*>(record));
}

// One type name yields the log name, the size and the filter, so the three cannot drift apart:
// QDSP_CheckSpaceRsp is paired with xdr_QDSP_CheckSpaceRsp.
#define QDSP_RECORD(type, T) \
    { type, #T, sizeof(T), Thunk<T, xdr_##T> }

const QDSPRecordInfo kRecords[] = {
    QDSP_RECORD(QDSP_MSG_REMOTE_SP_UPDATE_RSP, QDSP_RemoteSPUpdateRsp),
    QDSP_RECORD(QDSP_MSG_REMOTE_SP_INFO_REQ, QDSP_RemoteSPInfoReq),
    QDSP_RECORD(QDSP_MSG_CHECK_SPACE_REQ, QDSP_CheckSpaceReq),
    QDSP_RECORD(QDSP_MSG_CHECK_SPACE_RSP, QDSP_CheckSpaceRsp),
    QDSP_RECORD(QDSP_MSG_REMOTE_CACHE_REQ, QDSP_RemoteCacheReq),
    QDSP_RECORD(QDSP_MSG_REMOTE_CACHE_RSP, QDSP_RemoteCacheRsp),
    QDSP_RECORD(QDSP_MSG_REMOTE_SP_UPDATE_REQ, QDSP_RemoteSPUpdateReq80),
    QDSP_RECORD(QDSP_MSG_UA_REMOTE_UPDATE_REQ, QDSP_UARemoteUpdateReq),
    QDSP_RECORD(QDSP_MSG_UA_REMOTE_UPDATE_RSP, QDSP_UARemoteUpdateRsp),
    QDSP_RECORD(QDSP_MSG_REMOTE_COPY_REQ, QDSP_RemoteCopyReq),
    QDSP_RECORD(QDSP_MSG_REMOTE_COPY_RSP, QDSP_RemoteCopyRsp),
    QDSP_RECORD(QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ, QDSP_GetRemoteCacheInfoReq),
    QDSP_RECORD(QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, QDSP_GetRemoteCacheInfoRsp),
    QDSP_RECORD(QDSP_MSG_INSTALLED_PACKAGES_REQ, QDSP_InstalledPackagesReq),
    QDSP_RECORD(QDSP_MSG_INSTALLED_PACKAGES_RSP, QDSP_InstalledPackagesRsp),
    QDSP_RECORD(QDSP_MSG_SYNC_REMOTE_CACHE_REQ, QDSP_SyncRemoteCacheReq),
    QDSP_RECORD(QDSP_MSG_SYNC_REMOTE_CACHE_RSP, QDSP_SyncRemoteCacheRsp),
};

#undef QDSP_RECORD

// Logs a miss under the calling function's name; QDSP_FindRecord itself stays silent.
const QDSPRecordInfo* Lookup(std::uint32_t messageType, const char* function) {
    const QDSPRecordInfo* info = QDSP_FindRecord(messageType);
    if (info == nullptr) {
        platform::xdr::LogXdrError(function, "No XDR record is registered for message [0x%08X]",
                                   messageType);
    }
    return info;
}

// Runs a filter over memory; returns whether it succeeded, the bytes used and the first fault.
bool RunFilter(const QDSPRecordInfo& info, xdr_op op, std::uint8_t* memory, std::uint32_t size,
               void* record, std::uint32_t* used, const char** fault) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(memory), size, op);
    platform::xdr::XdrStreamState state;
    state.size = size;
    // The filters reach the state through this pointer, so it must be set before the filter runs.
    // The state dies with this call, but the fault outlives it because it points to a string
    // literal.
    xdrs.x_public = reinterpret_cast<char*>(&state);
    bool ok = info.filter(&xdrs, record) == TRUE;
    if (used != nullptr) {
        *used = xdr_getpos(&xdrs);
    }
    if (fault != nullptr) {
        *fault = state.fault;
    }
    xdr_destroy(&xdrs);
    return ok;
}

}  // namespace

const QDSPRecordInfo* QDSP_FindRecord(std::uint32_t messageType) {
    for (const QDSPRecordInfo& info : kRecords) {
        if (info.messageType == messageType) {
            return &info;
        }
    }
    return nullptr;
}

int QDSP_EncodeRecord(std::uint32_t messageType, const void* record,
                      std::vector<std::uint8_t>& bytes) {
    const QDSPRecordInfo* info = Lookup(messageType, "QDSP_EncodeRecord");
    if (info == nullptr) {
        return QDSPStatus::UnknownType;
    }
    if (record == nullptr) {
        platform::xdr::LogXdrError("QDSP_EncodeRecord", "No record to encode for %s", info->name);
        return QDSPStatus::Unencodable;
    }
    // Encoding only reads the record; the filter signature is shared with decoding.
    void* source = const_cast<void*>(record);
    std::vector<std::uint8_t> buffer(4096);
    // The buffer grows from 4096 to 16384, 65536 and so on; seven steps of four reach exactly 64
    // MiB, so the last try is made at the limit itself.
    for (;;) {
        std::uint32_t used = 0;
        const char* fault = nullptr;
        if (RunFilter(*info, XDR_ENCODE, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                      source, &used, &fault)) {
            // Cuts the buffer to what the filter wrote. The caller's vector is replaced only here,
            // so a failed call leaves its old contents.
            buffer.resize(used);
            bytes = std::move(buffer);
            return QDSPStatus::Ok;
        }
        if (fault != nullptr) {
            platform::xdr::LogXdrError("QDSP_EncodeRecord", "Cannot encode %s: %s", info->name,
                                       fault);
            return QDSPStatus::Unencodable;
        }
        // No fault of the record: the buffer was too small.
        if (buffer.size() >= QDSP_MAX_RECORD_BYTES) {
            platform::xdr::LogXdrError("QDSP_EncodeRecord", "%s is above %zu bytes", info->name,
                                       QDSP_MAX_RECORD_BYTES);
            return QDSPStatus::TooLarge;
        }
        // The partial output is dropped, since the next pass encodes the record again from its
        // first field.
        buffer.assign(std::min(buffer.size() * 4, QDSP_MAX_RECORD_BYTES), 0);
    }
}

int QDSP_DecodeRecord(std::uint32_t messageType, const std::uint8_t* bytes, std::size_t size,
                      void* record) {
    const QDSPRecordInfo* info = Lookup(messageType, "QDSP_DecodeRecord");
    if (info == nullptr) {
        return QDSPStatus::UnknownType;
    }
    // The size limit also keeps the later cast to 32 bits lossless. This return comes before the
    // record is touched.
    if (record == nullptr || (bytes == nullptr && size != 0) || size > QDSP_MAX_RECORD_BYTES) {
        platform::xdr::LogXdrError("QDSP_DecodeRecord", "No record, or %zu bytes for %s", size,
                                   info->name);
        return QDSPStatus::Malformed;
    }
    std::uint8_t empty = 0;
    // xdrmem reads only; the cast serves its shared encode/decode signature.
    std::uint8_t* memory = bytes != nullptr ? const_cast<std::uint8_t*>(bytes) : &empty;
    std::uint32_t used = 0;
    const char* fault = nullptr;
    bool ok = RunFilter(*info, XDR_DECODE, memory, static_cast<std::uint32_t>(size), record, &used,
                        &fault);
    // A QDSP_RemoteCopyRsp takes 4 bytes, so 8 given bytes decode without a fault but leave used
    // at 4 and are refused.
    if (ok && used != size) {
        ok = false;
        fault = "bytes after the end of the record";
    }
    if (!ok) {
        platform::xdr::LogXdrError(
            "QDSP_DecodeRecord", "Malformed %s (message 0x%08X, %zu bytes): %s", info->name,
            messageType, size, fault != nullptr ? fault : "record ends early");
        // A record refused for trailing bytes is fully decoded and a failed one may be half
        // filled; both can hold allocations.
        QDSP_FreeRecord(messageType, record);
        return QDSPStatus::Malformed;
    }
    return QDSPStatus::Ok;
}

void QDSP_FreeRecord(std::uint32_t messageType, void* record) {
    const QDSPRecordInfo* info = Lookup(messageType, "QDSP_FreeRecord");
    if (info == nullptr || record == nullptr) {
        return;
    }
    // Freeing reads and writes no stream bytes, so a zero-length stream is enough.
    std::uint8_t none = 0;
    RunFilter(*info, XDR_FREE, &none, 0, record, nullptr, nullptr);
    // The filters reset pointers and counts but leave plain numbers alone. Clearing the whole
    // struct makes it ready for another decode and a second free harmless.
    std::memset(record, 0, info->size);
}
