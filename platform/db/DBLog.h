// Internal: the log lines of the database layer (errors at level 0, traces above). Values of
// statements are never logged, only object names, statuses and the engine's messages.
#pragma once

namespace platform::db {

void DBLogError(const char* function, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void DBLogTrace(const char* function, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace platform::db
