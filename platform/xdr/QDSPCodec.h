#pragma once
// The QDSP records by message type: encode a record to XDR bytes, decode bytes into a record,
// free a decoded record. A short, oversized or malformed input is a clean failure (logged) that
// never reads past the bytes given and leaves nothing allocated.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <rpc/xdr.h>

struct QDSPStatus {
    enum : int {
        Ok = 0,
        UnknownType = 1,  // no record is registered for the message type
        Malformed = 2,    // short input, bad boolean, count or length above the limits...
        Unencodable = 3,  // a text or count above its maximum, an array pointer missing
        TooLarge = 4,     // encoded form above QDSP_MAX_RECORD_BYTES
    };
};

// The largest encoded record (the session layer's frame limit).
inline constexpr std::size_t QDSP_MAX_RECORD_BYTES = 64u * 1024u * 1024u;

struct QDSPRecordInfo {
    std::uint32_t messageType;
    const char* name;  // "QDSP_RemoteSPUpdateReq80"
    std::size_t size;  // sizeof the record
    bool_t (*filter)(XDR*, void*);
};

// The record registered for a message type, or null.
const QDSPRecordInfo* QDSP_FindRecord(std::uint32_t messageType);

// Encodes the record (laid out as the type's QDSP struct) into bytes.
int QDSP_EncodeRecord(std::uint32_t messageType, const void* record,
                      std::vector<std::uint8_t>& bytes);
// Decodes bytes into record, which must be zeroed and at least the record's size. Every byte must
// belong to the record. On failure the record is freed and zeroed again.
int QDSP_DecodeRecord(std::uint32_t messageType, const std::uint8_t* bytes, std::size_t size,
                      void* record);
// Frees what decoding allocated inside the record and zeroes it.
void QDSP_FreeRecord(std::uint32_t messageType, void* record);
