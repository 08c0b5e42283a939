/*
 * Both functions gather their variable arguments into a va_list and hand it with the format to a
 * local EvDebug; they differ only in the level, fixed at 0 for errors.
 */
#include "platform/db/DBLog.h"

#include <cstdarg>

#include "platform/log/EvDebug.h"

namespace platform::db {

void DBLogError(const char* function, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    EvDebug log;
    log.handleMsgEventDebug_NEW(0, function, 0, 0, 0, nullptr, fmt, ap);
    va_end(ap);
}

void DBLogTrace(const char* function, int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    EvDebug log;
    log.handleMsgEventDebug_NEW(level, function, 0, 0, 0, nullptr, fmt, ap);
    va_end(ap);
}

}  // namespace platform::db
