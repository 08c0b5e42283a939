/*
 * Turns log names into numeric identities by hashing, and identities back into names through one
 * mutex-guarded table that starts with the two fixed identities.
 */
#include "platform/log/LogIds.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform::log {
namespace {

struct NameTable {
    std::mutex mutex;
    std::map<int, std::string> names{{kUpdateServerLogId, "UpdatePatches"},
                                     {kUpdateUtilLogId, "UpdatePatchesUtil"}};
};

NameTable& Names() {
    static NameTable table;
    return table;
}

}  // namespace

int LogIdForName(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Dropping the top bit keeps the identity non-negative as an int.
    const int id = static_cast<int>(hash & 0x7FFFFFFFu);
    NameTable& t = Names();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.names.emplace(id, name);  // a known identity keeps its name
    return id;
}

std::string LogNameForId(int id) {
    {
        NameTable& t = Names();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (auto it = t.names.find(id); it != t.names.end())
            return it->second;
    }
    char buf[16];
    // Identity 255 gives "Log_000000FF", 12 characters plus the terminator, which fits the buffer.
    std::snprintf(buf, sizeof buf, "Log_%08X", static_cast<unsigned>(id));
    return buf;
}

}  // namespace platform::log
