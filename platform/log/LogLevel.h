// The level threshold of the logs. A line of level L is written when L is at most the threshold
// of the log it goes to. Levels in use: 0 errors and warnings, 1 main steps, 2 details, 8 and 10
// verbose traces. A log's threshold is fixed when it is opened, from the first of:
//   1. the process-wide level set with SetDebugLevel,
//   2. the environment's UPD_LOG_LEVEL,
//   3. the level source installed with SetDebugLevelSource (the settings, once they are in use),
//   4. kDefaultDebugLevel.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::log {

constexpr int kDefaultDebugLevel = 1;

// Sets the level of every log opened from now on, and of the process's default log; a negative
// level removes the setting.
void SetDebugLevel(int level);
// A function that gives the level configured for a log name, or nothing.
using DebugLevelSource = std::function<std::optional<int>(const std::string& logName)>;
void SetDebugLevelSource(DebugLevelSource source);
// The threshold a log of this name gets when it is opened.
int DefaultDebugLevel(const std::string& logName);

// Logs are rotated by size: once a log passes `maxBytes`, it becomes "<name>.log.1" (older ones
// move up to "<name>.log.<keep>"; the oldest is dropped) and a new "<name>.log" begins. Taken
// when a log is opened, from the first of: SetLogRotation, the source installed with
// SetLogRotationSource (the settings), these defaults.
struct LogRotation {
    unsigned long long maxBytes = 10ull * 1024 * 1024;
    int keep = 3;  // rotated files kept, at least 1
};
// Sets the rotation of every log opened from now on; nothing removes the setting.
void SetLogRotation(std::optional<LogRotation> rotation);
using LogRotationSource = std::function<std::optional<LogRotation>()>;
void SetLogRotationSource(LogRotationSource source);
LogRotation CurrentLogRotation();

}  // namespace platform::log
