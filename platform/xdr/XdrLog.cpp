#include "platform/xdr/XdrLog.h"

#include <cstdarg>

#include "platform/log/EvDebug.h"

namespace platform::xdr {

void LogXdrError(const char* function, const char* fmt, ...) {
    // A logger bound to no instance writes to the thread's log, else the process's default log.
    EvDebug log;
    va_list args;
    va_start(args, fmt);
    log.handleMsgEventDebug_NEW(0, function, 0, 0, log.getJobId(), function, fmt, args);
    va_end(args);
}

}  // namespace platform::xdr
