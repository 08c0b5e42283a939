/*
 * Wraps the library's number and byte calls so that one function per type encodes, decodes and
 * frees, and a failure can be explained. Filters share a small state hung on the stream, which
 * holds its size and the first fault. Decoding failures record a fault, while running out of room
 * during encoding records none, which tells the caller to retry with more space.
 */
#include "platform/xdr/XdrPrimitives.h"

#include <cstring>

namespace platform::xdr {

namespace {
// x_public must hold an XdrStreamState or null before a filter runs, as the cast cannot detect
// anything else.
XdrStreamState* State(XDR* xdrs) {
    return reinterpret_cast<XdrStreamState*>(xdrs->x_public);
}

// A primitive that failed: when decoding the record ended early; when encoding the buffer is full,
// which is no fault of the record (the caller grows the buffer).
bool_t Short(XDR* xdrs, const char* what) {
    // Recording a fault when encoding would make QDSP_EncodeRecord give up on each record above
    // its first 4096 bytes.
    return xdrs->x_op == XDR_DECODE ? Fault(xdrs, what) : FALSE;
}
}  // namespace

std::uint32_t BytesLeft(XDR* xdrs) {
    XdrStreamState* state = State(xdrs);
    if (state == nullptr) {
        return UINT32_MAX;
    }
    std::uint32_t position = xdr_getpos(xdrs);
    // The comparison keeps the unsigned subtraction from wrapping round to a huge count.
    return position >= state->size ? 0 : state->size - position;
}

bool_t Fault(XDR* xdrs, const char* what) {
    XdrStreamState* state = State(xdrs);
    // Only the pointer is kept, so what must be a string that outlives the stream.
    if (state != nullptr && state->fault == nullptr) {
        state->fault = what;
    }
    return FALSE;
}

bool_t xdr_qds_int(XDR* xdrs, std::int32_t* value) {
    return xdrs->x_op == XDR_FREE || xdr_int(xdrs, value)
               ? TRUE
               : Short(xdrs, "record ends inside a number");
}

bool_t xdr_qds_uint(XDR* xdrs, std::uint32_t* value) {
    return xdrs->x_op == XDR_FREE || xdr_u_int(xdrs, value)
               ? TRUE
               : Short(xdrs, "record ends inside a number");
}

bool_t xdr_qds_hyper(XDR* xdrs, std::int64_t* value) {
    return xdrs->x_op == XDR_FREE || xdr_int64_t(xdrs, value)
               ? TRUE
               : Short(xdrs, "record ends inside a number");
}

bool_t xdr_qds_uhyper(XDR* xdrs, std::uint64_t* value) {
    return xdrs->x_op == XDR_FREE || xdr_uint64_t(xdrs, value)
               ? TRUE
               : Short(xdrs, "record ends inside a number");
}

bool_t xdr_qds_bool(XDR* xdrs, bool* value) {
    if (xdrs->x_op == XDR_FREE) {
        return TRUE;
    }
    // Reads the value when decoding too, so the caller must pass an initialised bool.
    std::uint32_t word = *value ? 1 : 0;
    if (!xdr_u_int(xdrs, &word)) {
        return Short(xdrs, "record ends inside a boolean");
    }
    if (word > 1) {
        return Fault(xdrs, "boolean neither 0 nor 1");
    }
    *value = word == 1;
    return TRUE;
}

bool_t xdr_qds_text(XDR* xdrs, char** text, std::uint32_t maxLength) {
    if (xdrs->x_op == XDR_FREE) {
        std::free(*text);
        *text = nullptr;
        return TRUE;
    }
    bool present = *text != nullptr;
    if (xdrs->x_op == XDR_ENCODE) {
        size_t length = present ? std::strlen(*text) : 0;
        if (length > maxLength) {
            return Fault(xdrs, "text above its maximum length");
        }
        std::uint32_t n = static_cast<std::uint32_t>(length);
        // Null takes 4 bytes, "" takes 8, and "abc" takes 12: the boolean, the length and three
        // bytes padded to four.
        return xdr_qds_bool(xdrs, &present) &&
               (!present || (xdr_u_int(xdrs, &n) && xdr_opaque(xdrs, *text, n)));
    }
    *text = nullptr;
    // The pointer was just nulled without being freed, so the record must come in zeroed; a
    // failure from here on leaves nothing to free.
    if (!xdr_qds_bool(xdrs, &present)) {
        return FALSE;
    }
    if (!present) {
        return TRUE;
    }
    std::uint32_t n = 0;
    if (!xdr_u_int(xdrs, &n)) {
        return Fault(xdrs, "record ends inside a text length");
    }
    if (n > maxLength) {
        return Fault(xdrs, "text above its maximum length");
    }
    // Padding is not counted: 5 bytes with exactly 5 left pass here, then xdr_opaque fails on the
    // missing padding.
    if (n > BytesLeft(xdrs)) {
        return Fault(xdrs, "text longer than the bytes received");
    }
    // The extra byte holds the terminator and keeps "" a non-null pointer.
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (buffer == nullptr) {
        return Fault(xdrs, "no memory for a text");
    }
    if (!xdr_opaque(xdrs, buffer, n)) {
        std::free(buffer);
        return Fault(xdrs, "record ends inside a text");
    }
    // A text with an inner NUL would be cut short by strlen when encoded again.
    if (std::memchr(buffer, '\0', n) != nullptr) {
        std::free(buffer);
        return Fault(xdrs, "text holds a NUL byte");
    }
    buffer[n] = '\0';
    *text = buffer;
    return TRUE;
}

}  // namespace platform::xdr
