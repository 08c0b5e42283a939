#include "platform/db/DBLog.h"

#include <cstdarg>
#include <cstdio>

namespace platform::db {

void DBLogError(const char* function, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "[%s] ", function);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

void DBLogTrace(const char*, int, const char*, ...) {}

}  // namespace platform::db
