/*
 * Decides by text alone whether a reported path may be used; the file system is never asked. Both
 * public checks require the "Unix/" prefix and hand what follows to one shared name test, either
 * as a single name or component by component.
 */
#include "src/layout/appliance/ApplianceNames.h"

#include <string_view>

namespace upd::layout::appliance {

namespace {

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

}  // namespace

bool IsAcceptedRepoDataPath(const std::string& path) {
    static constexpr std::string_view kUnix = "Unix/";
    static constexpr std::string_view kTar = ".tar";
    if (!path.starts_with(kUnix) || !path.ends_with(kTar))
        return false;
    const std::string_view name = std::string_view(path).substr(kUnix.size());
    // "Unix/.tar" passes both tests above, but its name is just the 4 characters of ".tar", so it
    // is refused; "Unix/a.tar" has 5 and passes.
    return name.size() > kTar.size() && IsPlainName(name);
}

bool IsAcceptedUnixPatchPath(const std::string& path) {
    static constexpr std::string_view kUnix = "Unix/";
    if (!path.starts_with(kUnix) || path.size() == kUnix.size())
        return false;
    std::string_view rest = std::string_view(path).substr(kUnix.size());
    while (true) {
        const std::size_t slash = rest.find('/');
        // With no slash left, substr takes the whole rest. "Unix/a/" ends in an empty component
        // and is refused.
        if (!IsPlainName(rest.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace upd::layout::appliance
