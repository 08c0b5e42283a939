/*
 * Both functions funnel into one bounded copy that measures the source first and writes text only
 * when it fits together with its terminator, so the destination never holds a cut text.
 */
#include "platform/base/SafeString.h"

#include <cerrno>
#include <cstring>

namespace {

int CopyBounded(char* dst, size_t room, const char* src, size_t count) {
    if (dst == nullptr || room == 0)
        return EINVAL;
    if (src == nullptr) {
        dst[0] = '\0';
        return EINVAL;
    }
    const size_t len = strnlen(src, count);
    // The terminator needs a byte too: with room 4, "abc" is copied and "abcd" gives ERANGE.
    if (len >= room) {
        dst[0] = '\0';
        return ERANGE;
    }
    std::memcpy(dst, src, len);
    dst[len] = '\0';
    return 0;
}

}  // namespace

int strcpy_s(char* dst, size_t room, const char* src) {
    return CopyBounded(dst, room, src, static_cast<size_t>(-1));
}

int strncpy_s(char* dst, size_t room, const char* src, size_t count) {
    return CopyBounded(dst, room, src, count);
}
