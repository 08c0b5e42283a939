// Fuzz target of the XDR record decoders: the first byte picks the record, the rest is decoded.
// A decoded record must encode, and its encoding must decode to the same encoding again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/xdr/QDSPCodec.h"
#include "platform/xdr/QDSPRecords.h"

namespace {
// The position in this table is part of the input format: adding, removing or reordering entries
// makes saved inputs exercise other records.
const std::uint32_t kTypes[] = {
    QDSP_MSG_REMOTE_SP_UPDATE_RSP,      QDSP_MSG_REMOTE_SP_INFO_REQ,
    QDSP_MSG_CHECK_SPACE_REQ,           QDSP_MSG_CHECK_SPACE_RSP,
    QDSP_MSG_REMOTE_CACHE_REQ,          QDSP_MSG_REMOTE_CACHE_RSP,
    QDSP_MSG_REMOTE_SP_UPDATE_REQ,      QDSP_MSG_UA_REMOTE_UPDATE_REQ,
    QDSP_MSG_UA_REMOTE_UPDATE_RSP,      QDSP_MSG_REMOTE_COPY_REQ,
    QDSP_MSG_REMOTE_COPY_RSP,           QDSP_MSG_GET_REMOTE_CACHE_INFO_REQ,
    QDSP_MSG_GET_REMOTE_CACHE_INFO_RSP, QDSP_MSG_INSTALLED_PACKAGES_REQ,
    QDSP_MSG_INSTALLED_PACKAGES_RSP,    QDSP_MSG_SYNC_REMOTE_CACHE_REQ,
    QDSP_MSG_SYNC_REMOTE_CACHE_RSP,
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no record to pick, and size - 1 below would wrap round to a
    // huge length.
    if (size == 0) {
        return 0;
    }
    // With 17 entries, a first byte of 20 gives index 3, QDSP_MSG_CHECK_SPACE_RSP.
    std::uint32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const QDSPRecordInfo* info = QDSP_FindRecord(type);
    std::vector<std::uint8_t> record(info->size, 0);
    // Input that does not decode is a normal outcome and ends the run with 0.
    if (QDSP_DecodeRecord(type, data + 1, size - 1, record.data()) == QDSPStatus::Ok) {
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> second;
        if (QDSP_EncodeRecord(type, record.data(), first) != QDSPStatus::Ok) {
            __builtin_trap();
        }
        std::vector<std::uint8_t> again(info->size, 0);
        // Encodings are compared rather than the record buffers, which may hold pointers that
        // differ between two equal records. The || order means second is compared only once it is
        // filled.
        if (QDSP_DecodeRecord(type, first.data(), first.size(), again.data()) != QDSPStatus::Ok ||
            QDSP_EncodeRecord(type, again.data(), second) != QDSPStatus::Ok || first != second) {
            __builtin_trap();
        }
        // The vectors release only their own bytes, so what decoding attached to each record is
        // released here, while the buffers still exist.
        QDSP_FreeRecord(type, again.data());
        QDSP_FreeRecord(type, record.data());
    }
    return 0;
}
