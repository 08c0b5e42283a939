// Message ids of the session layer's own conversation control. They travel as frames of either
// message kind (XDR or XML) with the id in the type field; the first of each pair is sent by the
// side that ends or aborts, the second is the answer form.
#pragma once

#include <cstdint>

namespace platform::net {

constexpr uint32_t QDS_MSG_DISCONNECT = 0x09000102;        // end of conversation
constexpr uint32_t QDS_MSG_DISCONNECT_REPLY = 0x09000202;  // end of conversation, answer form
constexpr uint32_t QDS_MSG_ABORT = 0x09000103;             // abort, carries a 32-bit status
constexpr uint32_t QDS_MSG_ABORT_REPLY = 0x09000203;       // abort, second form

inline bool IsQdsControlId(uint32_t id) {
    return id == QDS_MSG_DISCONNECT || id == QDS_MSG_DISCONNECT_REPLY || id == QDS_MSG_ABORT ||
           id == QDS_MSG_ABORT_REPLY;
}

// After these the peer says nothing more on the session.
inline bool IsQdsFinalControlId(uint32_t id) {
    return id == QDS_MSG_DISCONNECT_REPLY || id == QDS_MSG_ABORT || id == QDS_MSG_ABORT_REPLY;
}

}  // namespace platform::net
