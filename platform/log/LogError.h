// The error log of the database bindings and other code without a logger of its own: one level-0
// line whose function field is "file:line", written where an unbound EvDebug writes.
#pragma once

void log_error(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
