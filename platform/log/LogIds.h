// Numeric log identities and the log names they stand for. EvDebug::getLogId turns a name into an
// identity and remembers the pair; the identities that the library uses by number are known here.
#pragma once

#include <string>

namespace platform::log {

// The log of requests the update library serves.
constexpr int kUpdateServerLogId = 0x2F0986AC;
// The log of the update library's cache utilities (checksum walks, seed updates).
constexpr int kUpdateUtilLogId = 0x719C66E9;

// The identity of a log name (a 31-bit FNV-1a hash), remembered for LogNameForId.
int LogIdForName(const std::string& name);
// The name of a known identity; "Log_" and eight hex digits for any other.
std::string LogNameForId(int id);

}  // namespace platform::log
