/*
 * Keeps a process-wide home behind a mutex and falls back to the environment when none is set.
 * Both sources are normalized lexically, without touching the disk.
 */
#include "platform/base/InstanceHome.h"

#include <cstdlib>
#include <mutex>

namespace platform::base {
namespace {

struct HomeState {
    std::mutex mutex;
    std::filesystem::path home;
};

HomeState& State() {
    static HomeState state;
    return state;
}

}  // namespace

std::filesystem::path InstanceHome() {
    HomeState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // An empty stored path means not set; the environment is then read anew on each call,
        // never stored.
        if (!s.home.empty())
            return s.home;
    }
    const char* env = std::getenv("UPD_HOME");
    if (env == nullptr || *env == '\0')
        return {};
    return std::filesystem::path(env).lexically_normal();
}

void SetInstanceHome(const std::filesystem::path& home) {
    HomeState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.home = home.empty() ? home : home.lexically_normal();
}

}  // namespace platform::base
