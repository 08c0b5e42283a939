#include "platform/xdr/XdrLog.h"

#include <cstdarg>
#include <cstdio>

namespace platform::xdr {

void LogXdrError(const char* function, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::fprintf(stderr, "[%s] ", function);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
    va_end(args);
}

}  // namespace platform::xdr
