/*
 * Works out the threshold and the rotation limits a log gets, trying explicit settings first, then
 * the installed sources, then the defaults. The process level is an atomic of its own; the sources
 * and the rotation setting share one mutex-guarded holder. Setters may run on any thread, and each
 * query reads the values current at that moment.
 */
#include "platform/log/LogLevel.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace platform::log {
namespace {

std::atomic<int> g_processLevel{-1};

struct SourceHolder {
    std::mutex mutex;
    DebugLevelSource source;
    std::optional<LogRotation> rotation;
    LogRotationSource rotationSource;
};

SourceHolder& Source() {
    static SourceHolder holder;
    return holder;
}

std::optional<int> LevelFromEnvironment() {
    const char* env = std::getenv("UPD_LOG_LEVEL");
    if (env == nullptr || *env == '\0')
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(env, &end, 10);
    // The whole text must be a number from 0 to 100: "8" gives 8, while "8x" stops at the x and
    // counts as unset, as does "101".
    if (*end != '\0' || value < 0 || value > 100)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

void SetDebugLevel(int level) {
    // Every negative level is stored as -1, which DefaultDebugLevel takes as unset; 0 is a real
    // level.
    g_processLevel.store(level < 0 ? -1 : level);
}

void SetDebugLevelSource(DebugLevelSource source) {
    SourceHolder& h = Source();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.source = std::move(source);
}

int DefaultDebugLevel(const std::string& logName) {
    const int set = g_processLevel.load();
    if (set >= 0)
        return set;
    if (auto env = LevelFromEnvironment())
        return *env;
    DebugLevelSource source;
    {
        SourceHolder& h = Source();
        std::lock_guard<std::mutex> lock(h.mutex);
        // Copied so that the source is called without the lock; one that asks for a level itself
        // would otherwise lock the mutex twice.
        source = h.source;
    }
    if (source) {
        // A negative level from the source counts as no answer.
        if (auto level = source(logName); level && *level >= 0)
            return *level;
    }
    return kDefaultDebugLevel;
}

void SetLogRotation(std::optional<LogRotation> rotation) {
    SourceHolder& h = Source();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.rotation = rotation;
}

void SetLogRotationSource(LogRotationSource source) {
    SourceHolder& h = Source();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.rotationSource = std::move(source);
}

LogRotation CurrentLogRotation() {
    LogRotationSource source;
    std::optional<LogRotation> set;
    {
        SourceHolder& h = Source();
        std::lock_guard<std::mutex> lock(h.mutex);
        set = h.rotation;
        source = h.rotationSource;
    }
    LogRotation rotation;
    if (set) {
        rotation = *set;
    } else if (source) {
        if (auto configured = source())
            rotation = *configured;
    }
    // The minimums hold for either origin: maxBytes 100 with keep 0 becomes 1024 and 1.
    if (rotation.maxBytes < 1024)
        rotation.maxBytes = 1024;
    if (rotation.keep < 1)
        rotation.keep = 1;
    return rotation;
}

}  // namespace platform::log
