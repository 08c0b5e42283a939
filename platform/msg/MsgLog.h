#pragma once
// Error lines of the message library. Decode and encode faults are reported here with the
// reason; values of protected texts never reach this log.

namespace platform::msg {

void LogMsgError(const char* function, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform::msg
