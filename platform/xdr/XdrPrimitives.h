#pragma once
// XDR (RFC 4506) building blocks over libtirpc for the QDSP records.
//
// Texts are optional data (a boolean, then a counted string), so a null text and "" stay apart.
// Every decoded length and count is checked against its maximum and against the bytes left in the
// stream before anything is allocated; a decoded text may not hold a NUL byte. On XDR_FREE the
// filters free what decoding allocated and leave null pointers and zero counts behind, so a
// record that failed half-way can always be freed.
#include <rpc/xdr.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform::xdr {

// Per-stream state, reached through XDR::x_public: the stream's size (to know the bytes left when
// decoding) and the first fault a filter found.
struct XdrStreamState {
    std::uint32_t size = 0;
    const char* fault = nullptr;
};

// Bytes left to decode; UINT32_MAX when the stream carries no state.
std::uint32_t BytesLeft(XDR* xdrs);
// Records the first fault on the stream (for the log line) and returns FALSE.
bool_t Fault(XDR* xdrs, const char* what);

bool_t xdr_qds_int(XDR* xdrs, std::int32_t* value);
bool_t xdr_qds_uint(XDR* xdrs, std::uint32_t* value);
bool_t xdr_qds_hyper(XDR* xdrs, std::int64_t* value);
bool_t xdr_qds_uhyper(XDR* xdrs, std::uint64_t* value);
// A boolean that must decode as 0 or 1.
bool_t xdr_qds_bool(XDR* xdrs, bool* value);
// An optional text of at most maxLength bytes.
bool_t xdr_qds_text(XDR* xdrs, char** text, std::uint32_t maxLength);

// A counted array: the count, then the elements. minWireBytes is the least an element takes on
// the wire, so that a count can be checked against the bytes left before allocating.
template <class T>
bool_t xdr_qds_array(XDR* xdrs, T** items, std::uint32_t* count, std::uint32_t maxCount,
                     std::uint32_t minWireBytes, bool_t (*element)(XDR*, T*)) {
    if (xdrs->x_op == XDR_FREE) {
        if (*items != nullptr) {
            for (std::uint32_t i = 0; i < *count; ++i) {
                element(xdrs, &(*items)[i]);
            }
            std::free(*items);
        }
        *items = nullptr;
        *count = 0;
        return TRUE;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        if (*count > maxCount) {
            return Fault(xdrs, "count above its maximum");
        }
        if (*count > 0 && *items == nullptr) {
            return Fault(xdrs, "count without elements");
        }
        std::uint32_t n = *count;
        if (!xdr_u_int(xdrs, &n)) {
            return FALSE;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!element(xdrs, &(*items)[i])) {
                return FALSE;
            }
        }
        return TRUE;
    }
    std::uint32_t n = 0;
    if (!xdr_u_int(xdrs, &n)) {
        return Fault(xdrs, "record ends inside a count");
    }
    if (n > maxCount) {
        return Fault(xdrs, "count above its maximum");
    }
    if (static_cast<std::uint64_t>(n) * minWireBytes > BytesLeft(xdrs)) {
        return Fault(xdrs, "count above the bytes received");
    }
    *items = nullptr;
    *count = 0;
    if (n == 0) {
        return TRUE;
    }
    void* memory = std::calloc(n, sizeof(T));
    if (memory == nullptr) {
        return Fault(xdrs, "no memory for an array");
    }
    *items = static_cast<T*>(memory);
    *count = n;  // elements are zeroed, so a partial decode can be freed
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!element(xdrs, &(*items)[i])) {
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace platform::xdr
