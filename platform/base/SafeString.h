// Bounded copies of C texts into fixed buffers. On success the destination holds the text and the
// result is 0; when it would not fit, the destination becomes "" and the result is ERANGE; a null
// destination, zero room or a null source gives EINVAL (with "" written where there is room).
#pragma once

#include <cstddef>

int strcpy_s(char* dst, size_t room, const char* src);
// Copies at most count characters of src (fewer when src is shorter), then a terminating NUL.
int strncpy_s(char* dst, size_t room, const char* src, size_t count);

template <size_t N>
int strcpy_s(char (&dst)[N], const char* src) {
    return strcpy_s(dst, N, src);
}
template <size_t N>
int strncpy_s(char (&dst)[N], const char* src, size_t count) {
    return strncpy_s(dst, N, src, count);
}
