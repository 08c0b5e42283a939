#include "platform/xdr/XdrLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log/EvDebug.h"

namespace platform::xdr {

void LogXdrError(const char* function, const char* fmt, ...) {
    // The line is formatted here and handed to the logger's exported entry: a program that links
    // these records itself (upd-peer) then reaches the library's one log, whose state (the
    // process's log file, the sinks that keep the console quiet) it shares, and does not bring a
    // second copy of the logger into the program for an entry the library keeps to itself.
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    // A logger bound to no instance writes to the thread's log, else the process's default log.
    EvDebug log;
    log.DebugLvl(function, 0, "%s", text.c_str());
}

}  // namespace platform::xdr
