/*
 * Settles which home a command works on; an empty option or variable counts as not given.
 */
#include "cli/HomeLayout.h"

#include <cstdlib>

namespace host {

std::optional<HomeLayout> ResolveHome(const std::string& optionValue) {
    std::string value = optionValue;
    if (value.empty()) {
        const char* env = std::getenv("UPD_HOME");
        if (env != nullptr)
            value = env;
    }
    if (value.empty())
        return std::nullopt;
    // Normalising works on the text alone: "/srv/a/../h" becomes "/srv/h" without resolving
    // symbolic links.
    return HomeLayout{std::filesystem::absolute(value).lexically_normal()};
}

}  // namespace host
